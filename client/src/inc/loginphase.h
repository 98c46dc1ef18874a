// Where a login's time goes: the login path marks the end of each of its phases, and a
// recorder set by a benchmark (none by default) learns of each mark on the login's own
// thread. Without a recorder a mark is one relaxed load.
#pragma once
#include <atomic>
#include <cstdint>

namespace ZEP_ApplicationLayer {

enum eLoginPhase : uint32_t {
    eLoginPhaseSlot = 0,        // a client slot taken (its client built at first use)
    eLoginPhasePools = 1,       // the client's media and playback pools ready
    eLoginPhaseConnect = 2,     // the command connection established
    eLoginPhaseThread = 3,      // the session's receive thread running
    eLoginPhaseFlagReply = 4,   // the device's login flag in
    eLoginPhaseProof = 5,       // the client number drawn and the proof computed
    eLoginPhaseAddress = 6,     // the local address and the adapter's MAC found
    eLoginPhaseLoginReply = 7,  // the device's login reply in and checked
    eLoginPhaseHeartBeat = 8,   // the login watched by the heartbeat
    eLoginPhaseCount = 9,
};

typedef void (*LoginPhaseRecorder)(uint32_t phase);

inline std::atomic<LoginPhaseRecorder>& LoginPhaseRecorderSlot()
{
    static std::atomic<LoginPhaseRecorder> recorder{nullptr};
    return recorder;
}

inline void SetLoginPhaseRecorder(LoginPhaseRecorder recorder)
{
    LoginPhaseRecorderSlot().store(recorder);
}

inline void MarkLoginPhase(uint32_t phase)
{
    LoginPhaseRecorder recorder = LoginPhaseRecorderSlot().load(std::memory_order_relaxed);
    if (recorder != nullptr)
        recorder(phase);
}

} // namespace ZEP_ApplicationLayer
