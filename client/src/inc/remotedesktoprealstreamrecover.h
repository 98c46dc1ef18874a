// The recover object of a lost remote-desktop stream (reconnect type 11). The stream's
// Connect starts it again by itself, so no second start request is sent.
#pragma once
#include <cstdint>

#include "reconnect.h"

namespace ZEP_ApplicationLayer {

class CRemoteDesktopRealStreamRecover : public IRecover {
public:
    uint32_t Recover(const tagReconnectParameter* parameter) override;
};

CRemoteDesktopRealStreamRecover& GetRemoteDesktopRealStreamRecover();

} // namespace ZEP_ApplicationLayer
