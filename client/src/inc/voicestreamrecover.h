// The recover object of a lost talk-back (reconnect type 3): takes the stream down on
// the library's side (the device is told), connects it again with the same handle and
// its own parameters, and starts it again when it was started. An entry that no longer
// belongs to the stream behind its handle (the handle freed or reused by another kind,
// the stream disconnected or queued anew) is dropped.
#pragma once
#include <cstdint>

#include "reconnect.h"

namespace ZEP_ApplicationLayer {

class CVoiceStreamRecover : public IRecover {
public:
    uint32_t Recover(const tagReconnectParameter* parameter) override;
};

// The one instance, registered with the reconnect scheduler at the start.
CVoiceStreamRecover& GetVoiceStreamRecover();

} // namespace ZEP_ApplicationLayer
