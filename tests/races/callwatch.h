// A watchdog over the calls of several host threads at once: each thread names the call
// it is in, and a watcher thread ends the process with a line naming that call once it has
// not returned in 10 s (the thread it is stuck on cannot be taken back).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace racetest {

class CallWatch {
public:
    explicit CallWatch(size_t threads) : m_Slots(new Slot[threads]), m_Count(threads)
    {
        m_Watcher = std::thread([this] { Watch(); });
    }
    ~CallWatch()
    {
        m_bDone.store(true);
        m_Watcher.join();
    }
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // Runs fn as the call `what` of thread `thread` (0 .. threads-1).
    template <class Fn>
    uint32_t Run(size_t thread, const char* what, Fn fn)
    {
        Slot& slot = m_Slots[thread];
        slot.since.store(Now());
        slot.what.store(what);
        const uint32_t result = fn();
        slot.what.store(nullptr);
        return result;
    }

private:
    struct Slot {
        std::atomic<const char*> what{nullptr};
        std::atomic<int64_t> since{0};
    };
    static int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Watch()
    {
        while (!m_bDone.load()) {
            for (size_t i = 0; i < m_Count; ++i) {
                const char* what = m_Slots[i].what.load();
                if (what != nullptr && Now() - m_Slots[i].since.load() > 10000 && m_Slots[i].what.load() == what) {
                    std::fprintf(stderr, "HANG: %s on thread %zu did not return within 10 s\n", what, i);
                    std::fflush(stderr);
                    std::_Exit(3);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::unique_ptr<Slot[]> m_Slots;
    size_t m_Count;
    std::atomic<bool> m_bDone{false};
    std::thread m_Watcher;
};

} // namespace racetest
