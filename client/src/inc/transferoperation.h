// The services of the file transfer exports: the destroyer's handler of a release asked
// for from inside a transfer's own callback.
#pragma once
#include <cstdint>

namespace ZEP_ApplicationLayer {

// Registers the handler with the destroyer (the client manager's start step); 0 or 1.
uint32_t RegisterTransferServices();
void UnregisterTransferServices();

} // namespace ZEP_ApplicationLayer
