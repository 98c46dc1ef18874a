// Shared pieces of the command engine tests: the reply time-out kept and restored,
// an owner that counts lost connections, a counting process, the thread list.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "attributeproxy.h"
#include "commandsession.h"
#include "packetprocessor.h"

namespace session_test {

// Sets library attribute 2 for one test and puts the old value back.
class ReplyTimeout {
public:
    explicit ReplyTimeout(uint32_t value)
    {
        ZEP_Attribute::GetAttributeProxy().Get(ZEP_Attribute::eAttributeCommandTimeout, &old_);
        ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeCommandTimeout, value);
    }
    ~ReplyTimeout() { ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeCommandTimeout, old_); }

private:
    uint32_t old_ = 3000;
};

class CountingOwner : public ZEP_NWCommunicationEngine::ICommandSessionAction {
public:
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::ICommandSession* session) override
    {
        last = session;
        count.fetch_add(1);
        return 0;
    }
    std::atomic<uint32_t> count{0};
    std::atomic<ZEP_NWCommunicationEngine::ICommandSession*> last{nullptr};
};

// Counts its packets and remembers the thread and the session's user data; can
// answer through the session.
class CountingProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    using Answer = void (*)(ZEP_NWCommunicationEngine::ICommandSession*);
    explicit CountingProcess(Answer answer = nullptr) : answer_(answer) {}
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase*) override
    {
        thread.store(static_cast<uint32_t>(::gettid()));
        uint32_t data = 0;
        if (session != nullptr && session->GetUserData(&data) == 0)
            userData.store(data);
        if (answer_ != nullptr)
            answer_(session);
        count.fetch_add(1);
        return 0;
    }
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> thread{0};
    std::atomic<uint32_t> userData{0};

private:
    Answer answer_;
};

// Puts a process in place of the registry's own for one type id.
inline bool Replace(ZEP_NWCommunicationEngine::CPacketProcessor* processor, uint32_t typeId,
                    ZEP_NWCommunicationEngine::IPacketProcess* process)
{
    processor->UnRegister(typeId, nullptr);
    return processor->Register(typeId, process) == 0;
}

inline std::set<uint32_t> Threads()
{
    std::set<uint32_t> ids;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr)
        return ids;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ids.insert(static_cast<uint32_t>(std::strtoul(entry->d_name, nullptr, 10)));
    }
    ::closedir(dir);
    return ids;
}

// Polls a condition every 5 ms for at most the time given.
template <class F>
bool WaitFor(F condition, uint32_t ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace session_test
