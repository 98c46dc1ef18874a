// The recover object of a lost live stream (reconnect type 2): takes the stream down on
// the library's side, connects it again with its own parameters and starts it again when
// it was started. An entry that no longer belongs to the stream behind its handle (the
// handle freed or reused, the stream disconnected or queued anew) is dropped.
#pragma once
#include <cstdint>

#include "reconnect.h"

namespace ZEP_ApplicationLayer {

class CRealStreamRecover : public IRecover {
public:
    uint32_t Recover(const tagReconnectParameter* parameter) override;
};

// The one instance, registered with the reconnect scheduler at the start.
CRealStreamRecover& GetRealStreamRecover();

} // namespace ZEP_ApplicationLayer
