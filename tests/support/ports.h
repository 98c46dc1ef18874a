// A port for a test to listen on. CTest runs test processes side by side; two that
// probe the same range for a free port race between the probe and the bind, and the
// loser's listener fails to start. Each process therefore starts its probe in a block
// of its own, chosen by its process id, and only runs past the block when all of it
// is busy. Ports from 20000 to 31999 are below the kernel's ephemeral range, so no
// outgoing connection takes one of them either.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "socketfacade.h"

namespace kst_test {

constexpr uint16_t kPortLow = 20000;
constexpr uint16_t kPortHigh = 31999;
constexpr uint16_t kPortBlock = 8;

inline uint16_t ProcessPortBase()
{
    const uint32_t blocks = (kPortHigh - kPortLow + 1u) / kPortBlock;
    return static_cast<uint16_t>(kPortLow + (static_cast<uint32_t>(::getpid()) % blocks) * kPortBlock);
}

// The first idle port from the process's block on (or from `after` + 1 on, when given),
// wrapping round the range once; 0 when none is idle.
inline uint16_t FreeTestPort(uint32_t kind, uint16_t after = 0)
{
    ZEP_System::CSocketFacade facade;
    const uint16_t first = (after >= kPortLow && after < kPortHigh) ? static_cast<uint16_t>(after + 1) : ProcessPortBase();
    uint16_t port = 0;
    if (facade.GetNextPort(first, kPortHigh, kind, &port) == 0)
        return port;
    if (first > kPortLow && facade.GetNextPort(kPortLow, static_cast<uint16_t>(first - 1), kind, &port) == 0)
        return port;
    return 0;
}

} // namespace kst_test
