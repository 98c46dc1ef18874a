// The pieces of the torture run: the watchdog every call goes through, what the host
// knows of the objects it opened, and the table of object kinds (one row a kind: how it
// is opened with its callback set, how it is closed, and what else a host does with it),
// walked by the host threads and by every callback alike.
#pragma once

#include <atomic>
#include <list>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "kestrion.h"

namespace torture {

int64_t NowNs();

// Runs fn under the watchdog: a call that has not returned after 10 s ends the run with
// the stacks of all threads. A call made from inside a callback that runs inside a
// watched call keeps the outer start: the outer call is the one that must not hang.
class Watch {
public:
    static Watch& Get();
    void Start();
    void Stop();
    void Enter(const char* what, int64_t* begin, bool* outer);
    void Leave(int64_t begin, bool outer);
    uint64_t Calls() const { return m_Calls.load(); }
    int64_t MaxNs() const { return m_MaxNs.load(); }
    const char* MaxWhat() const { return m_MaxWhat.load(); }
    // The stacks of all threads of the process, to standard error (by gdb).
    static void DumpStacks();

private:
    struct Slot;
    Slot& Mine();
    void Run();

    std::mutex m_Lock;
    std::list<Slot> m_Slots;
    std::atomic<uint64_t> m_Calls{0};
    std::atomic<int64_t> m_MaxNs{0};
    std::atomic<const char*> m_MaxWhat{""};
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Running{false};
};

template <class F>
uint32_t Call(const char* what, F fn)
{
    int64_t begin = 0;
    bool outer = false;
    Watch::Get().Enter(what, &begin, &outer);
    const uint32_t result = fn();
    Watch::Get().Leave(begin, outer);
    return result;
}

constexpr uint32_t kNoLogin = 0xFFFFFFFFu;

// The kinds of object the host opens, in the order of the table.
enum Kind : uint32_t {
    kLive,
    kDesktop,
    kPlayback,
    kTalk,
    kDownload,
    kUpload,
    kHistorySearch,
    kLogSearch,
    kFileSearch,
    kRecordSet,
    kEvents,
    kEventsEx,
    kDetectList,
    kDeletedUser,
    kRegister,
    kProbe,
    kOnline,
    kKinds
};

// What one object is: its kind, its handle (the login for a kind one login has once,
// 0 for a kind the library has once) and its login (kNoLogin for the library's own).
struct Object {
    Kind kind;
    uint32_t handle;
    uint32_t login;
};

// Where a kind lives.
enum class Scope {
    kHandle, // many per login, each with its own handle
    kLogin,  // at most one per login
    kLibrary // at most one in the library
};

// One row of the table. connect opens the object with its callback set and started (a
// call on a login that is gone fails cleanly); disconnect closes it; poke makes one of
// the other calls a host makes on it.
struct KindRow {
    const char* name; // as KST_TORTURE_KINDS names it
    Scope scope;
    bool needsNamespace; // runs only in the discovery namespace pair
    uint32_t (*connect)(std::mt19937& random, uint32_t login, uint32_t* handle);
    uint32_t (*disconnect)(const Object& object);
    void (*poke)(std::mt19937& random, const Object& object);
};

const KindRow& Row(Kind kind);
size_t RowCount(); // kKinds, or the table lost a row

// What the host knows: its objects (possibly stale: a logout, a stop or a deferred
// disconnect frees them behind the list's back; calls on stale handles must fail
// cleanly).
class World {
public:
    void Add(const Object& object);
    bool Pick(std::mt19937& random, Object* out);
    void Forget(const Object& object);
    void ForgetLogin(uint32_t login);
    void Clear();

private:
    std::mutex m_Lock;
    std::vector<Object> m_Objects;
};

// What the run shares between the host threads, the callbacks and the table.
struct Env {
    World world;
    std::atomic<bool> running{false};
    // Set while the host stops and starts the library: a logout or stop from a callback
    // may then find the library stopped (2) instead of refusing (1).
    std::atomic<bool> restarting{false};
    std::atomic<bool> discovery{false}; // the namespace pair is there
    bool enabled[kKinds] = {};          // the kinds this run opens
    std::vector<std::atomic<uint32_t>>* logins = nullptr;
    std::string directory;              // the run's local files
    std::string uploadFile;
    uint16_t registerPort = 0;
    std::atomic<uint64_t> callbacks[kKinds];
    std::atomic<uint64_t> opened[kKinds];
    // Calls from a callback that must give 1 and gave something else.
    std::atomic<uint64_t> wrongFromCallback{0};
    std::mutex wrongLock;
    std::vector<std::string> wrong;

    uint32_t AnyLogin(std::mt19937& random) const;
    void Wrong(const std::string& what);
};

Env& Shared();

// Opens one object of the kind on the login; true when it is open.
bool Open(std::mt19937& random, Kind kind, uint32_t login);
// Closes the object; forgets it when the library took the close.
void Close(const Object& object);
// What every callback does, on the thread it was called on: mostly nothing; else a call
// on its own object, on another object, or a logout or library stop (both must give 1).
void FromCallback(Kind kind, uint32_t handle, uint32_t login);

} // namespace torture
