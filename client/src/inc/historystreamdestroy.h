// The destroyer's handler for jobs of type 4: a playback's media connection was lost,
// and the host is told so through the client's event 0x40. The stream itself is left
// as it is; the host destroys it through the ordinary export.
#pragma once
#include <cstdint>

#include "destroyer.h"

namespace ZEP_ApplicationLayer {

class CHistoryStreamDestroy : public IDestroy {
public:
    // The job: {4, media client index, 0, pool index, login handle, 0, 0, 0}. 0 the
    // event was raised; 1 for another type, no client or no media client; 3 no stream.
    uint32_t Destroy(const tagDestroyParameter* parameter) override;
};

} // namespace ZEP_ApplicationLayer
