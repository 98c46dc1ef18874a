// The watchdog, the host's list of objects, and what a callback does.
#include "torture/torture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace torture {

// The steady clock does not jump when the wall clock is set, so the difference of two readings is
// a true duration. Watch relies on that for its 10 s limit.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every thread that makes calls has a slot: the call it is in and since when.
struct Watch::Slot {
    // 0 means the thread is in no watched call; any other value is the start of the outermost one.
    std::atomic<int64_t> since{0};
    // Just the pointer is kept, so the name must outlive the call. The callers here pass string
    // literals.
    std::atomic<const char*> what{nullptr};
};

Watch& Watch::Get()
{
    static Watch watch;
    return watch;
}

Watch::Slot& Watch::Mine()
{
    thread_local Slot* slot = nullptr;
    if (slot == nullptr) {
        // Kept for the process: the watchdog may read it after the thread ended.
        std::lock_guard<std::mutex> guard(m_Lock);
        // A list, because its elements stay where they are as it grows: the pointer cached for
        // this thread remains good when other threads add slots.
        m_Slots.emplace_back();
        slot = &m_Slots.back();
    }
    return *slot;
}

void Watch::Enter(const char* what, int64_t* begin, bool* outer)
{
    // The name is stored before the start time, so the watchdog, which looks at the name after
    // seeing a non-zero start, finds one there. A nested call finds since already set and changes
    // neither.
    Slot& slot = Mine();
    *outer = slot.since.load() == 0;
    *begin = NowNs();
    if (*outer) {
        slot.what.store(what);
        slot.since.store(*begin);
    }
}

void Watch::Leave(int64_t begin, bool outer)
{
    const int64_t took = NowNs() - begin;
    Slot& slot = Mine();
    // In a nested call this is the outer call's name. Only the outer call clears since, so the
    // slot stays watched until that one returns.
    const char* what = slot.what.load();
    if (outer)
        slot.since.store(0);
    m_Calls.fetch_add(1);
    // A failed exchange reloads top, so the loop ends once another thread has recorded more. With
    // took 8 ms and top 5 ms, a rival's 9 ms makes the exchange fail, top becomes 9 ms and nothing
    // is stored.
    int64_t top = m_MaxNs.load();
    while (took > top) {
        if (m_MaxNs.compare_exchange_weak(top, took)) {
            m_MaxWhat.store(what != nullptr ? what : "");
            break;
        }
    }
}

void Watch::Start()
{
    m_Stop.store(false);
    // Set before the thread exists, so that a Stop right after Start still waits for Run to
    // finish.
    m_Running.store(true);
    std::thread([this] { Run(); }).detach();
}

void Watch::Stop()
{
    // Run looks at the flag after each 100 ms sleep, so this usually returns in about that time.
    m_Stop.store(true);
    while (m_Running.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Watch::Run()
{
    while (!m_Stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t now = NowNs();
        std::lock_guard<std::mutex> guard(m_Lock);
        for (Slot& slot : m_Slots) {
            const int64_t since = slot.since.load();
            // The limit is 10 s in nanoseconds. With a look every 100 ms, a hang is reported
            // shortly after it passes 10 s.
            if (since != 0 && now - since > 10'000'000'000LL) {
                std::fprintf(stderr, "TORTURE HANG: %s has not returned for 10 s; the stacks of all threads:\n",
                             slot.what.load());
                std::fflush(stderr);
                DumpStacks();
                // Ends the process without destructors or exit handlers, which could wait for the
                // very threads that hang.
                std::_Exit(3);
            }
        }
    }
    m_Running.store(false);
}

void Watch::DumpStacks()
{
    // Taken before the fork, since in the child getpid would name the child. The child sends gdb's
    // output to standard error and exits with 127 if gdb cannot be run.
    const std::string pid = std::to_string(::getpid());
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(2, 1);
        ::execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-ex", "thread apply all bt", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child > 0)
        ::waitpid(child, nullptr, 0);
}

void World::Add(const Object& object)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (const Object& o : m_Objects)
        if (o.kind == object.kind && o.handle == object.handle && o.login == object.login)
            return;
    m_Objects.push_back(object);
    // Keeps the newest 96 entries. The dropped one is merely no longer picked; no close is made
    // for it.
    if (m_Objects.size() > 96)
        m_Objects.erase(m_Objects.begin());
}

bool World::Pick(std::mt19937& random, Object* out)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Objects.empty())
        return false;
    *out = m_Objects[random() % m_Objects.size()];
    return true;
}

void World::Forget(const Object& object)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // The login is not compared: kind and handle are enough to name an object.
    m_Objects.erase(std::remove_if(m_Objects.begin(), m_Objects.end(),
                                   [&](const Object& o) { return o.kind == object.kind && o.handle == object.handle; }),
                    m_Objects.end());
}

void World::ForgetLogin(uint32_t login)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Objects.erase(
        std::remove_if(m_Objects.begin(), m_Objects.end(), [&](const Object& o) { return o.login == login; }),
        m_Objects.end());
}

void World::Clear()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Objects.clear();
}

Env& Shared()
{
    // Static storage starts zeroed, which gives the callbacks and opened counters their 0.
    static Env env;
    return env;
}

uint32_t Env::AnyLogin(std::mt19937& random) const
{
    if (logins == nullptr || logins->empty())
        return kNoLogin;
    return (*logins)[random() % logins->size()].load();
}

void Env::Wrong(const std::string& what)
{
    wrongFromCallback.fetch_add(1);
    std::lock_guard<std::mutex> guard(wrongLock);
    // The count goes on, but only the first 20 texts are kept.
    if (wrong.size() < 20)
        wrong.push_back(what);
}

bool Open(std::mt19937& random, Kind kind, uint32_t login)
{
    const KindRow& row = Row(kind);
    if (!Shared().enabled[kind] || (row.needsNamespace && !Shared().discovery.load()))
        return false;
    if (row.scope != Scope::kLibrary && login == kNoLogin)
        return false;
    // The kinds that have no handle of their own ignore the pointer, so this preset value is what
    // gets recorded. It must match what their callbacks pass to FromCallback.
    uint32_t handle = row.scope == Scope::kLogin ? login : 0;
    if (row.connect(random, login, &handle) != 0)
        return false;
    Shared().opened[kind].fetch_add(1);
    Shared().world.Add({kind, handle, row.scope == Scope::kLibrary ? kNoLogin : login});
    return true;
}

void Close(const Object& object)
{
    // A refused close leaves the entry in the list, to be tried again later.
    if (Row(object.kind).disconnect(object) == 0)
        Shared().world.Forget(object);
}

namespace {

// A logout or a library stop from a callback: 1, or 2 while the host restarts the
// library underneath.
void MustRefuse(const char* what, Kind kind, uint32_t result)
{
    Env& env = Shared();
    if (result == 1 || (result == 2 && env.restarting.load()))
        return;
    env.Wrong(std::string(what) + " from the " + Row(kind).name + " callback gave " + std::to_string(result));
}

} // namespace

void FromCallback(Kind kind, uint32_t handle, uint32_t login)
{
    Env& env = Shared();
    env.callbacks[kind].fetch_add(1);
    if (!env.running.load())
        return;
    // One generator a thread, because callbacks may run on several threads at once and mt19937 has
    // no lock.
    thread_local std::mt19937 random(static_cast<uint32_t>(NowNs()) ^
                                     static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    // Out of 1000: 860 do nothing, 30 close the own object, 40 poke it, 20 poke another, 20 close
    // another, 15 log out and 15 stop the library. A draw of 875, for example, closes the own
    // object.
    const uint32_t dice = random() % 1000;
    if (dice < 860)
        return;
    const Object own{kind, handle, Row(kind).scope == Scope::kLibrary ? kNoLogin : login};
    Object other;
    if (dice < 890) {
        Close(own);
    } else if (dice < 930) {
        Row(kind).poke(random, own);
    } else if (dice < 950) {
        if (env.world.Pick(random, &other))
            Row(other.kind).poke(random, other);
    } else if (dice < 970) {
        if (env.world.Pick(random, &other))
            Close(other);
    } else if (dice < 985) {
        const uint32_t victim = login != kNoLogin && (random() & 1) ? login : env.AnyLogin(random);
        if (victim != kNoLogin)
            MustRefuse("Kestrion_UserLogout",
                       kind, Call("Kestrion_UserLogout (callback)", [&] { return Kestrion_UserLogout(victim); }));
    } else {
        MustRefuse("Kestrion_Stop", kind, Call("Kestrion_Stop (callback)", [] { return Kestrion_Stop(); }));
    }
}

} // namespace torture
