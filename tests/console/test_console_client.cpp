// The client end of the console (UDP) and the shared-memory channel between a command
// end and a console end, in one process and across fork().
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "commandrpcserver.h"
#include "globalobject.h"
#include "messageclient.h"
#include "support/require.h"

using ZEP_CommandRPC::CCommandRPC;
using ZEP_CommandRPC::CMessageRPC;
using ZEP_CommandRPC::CSharedMemoryChannel;

namespace {

struct Recorder : ZEP_NWCommunicationEngine::IMessageAction {
    uint32_t OnMessage(const char* text, uint32_t length, uint32_t address, uint32_t port) override
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(text);
        (void)length;
        from = address;
        fromPort = port;
        wake.notify_all();
        return 0;
    }
    bool WaitFor(size_t count, int ms = 3000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return texts.size() >= count; });
    }
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> texts;
    uint32_t from = 0, fromPort = 0;
};

struct ChannelRecorder : ZEP_CommandRPC::IChannelAction {
    uint32_t OnChannelData(const void* data, uint32_t length) override
    {
        std::lock_guard<std::mutex> guard(lock);
        messages.emplace_back(static_cast<const char*>(data), length);
        wake.notify_all();
        return 0;
    }
    bool WaitFor(size_t count, int ms = 3000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return messages.size() >= count; });
    }
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> messages;
};

// A channel name of this test process alone.
std::string UniqueName(const char* what)
{
    return std::string("t") + std::to_string(getpid()) + "_" + what;
}

// The objects of a channel that exist in the shared-memory file system.
std::vector<std::string> Leftovers(const std::string& name)
{
    std::vector<std::string> found;
    const std::string stem = "kst" + std::to_string(geteuid()) + "_" + name + "_";
    DIR* dir = opendir("/dev/shm");
    if (dir == nullptr)
        return found;
    while (dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        if (n.find(stem) != std::string::npos)
            found.push_back(n);
    }
    closedir(dir);
    return found;
}

std::string Text(const std::string& message)
{
    return std::string(message.c_str());
}

} // namespace

// The UDP client end against the library's console: answers arrive as texts from the
// server's address and port.
TEST(ConsoleClient, MessageClientTalksToTheConsole)
{
    ZEP_CommandRPC::CCommandRPCServer& server = GetGlobalObject().GetCommandRPCServer();
    ASSERT_EQ(0u, server.Start());
    Recorder recorder;
    ZEP_NWCommunicationEngine::CMessageClient client;
    ASSERT_EQ(0u, client.Start("127.0.0.1", server.GetPort(), &recorder));
    ASSERT_EQ(0u, client.Send("ls", 3));
    ASSERT_TRUE(recorder.WaitFor(9));
    EXPECT_EQ("interface list\n{", recorder.texts[0]);
    EXPECT_EQ("\n};\n", recorder.texts[8]);
    EXPECT_EQ(0x7F000001u, recorder.from);
    EXPECT_EQ(server.GetPort(), recorder.fromPort);
    EXPECT_EQ(0u, client.Stop());
    EXPECT_EQ(1u, client.Send("ls", 3)) << "a stopped client sends nothing";
    server.Stop();
}

TEST(ConsoleChannel, OpenOrderAndEnds)
{
    const std::string name = UniqueName("order");
    CSharedMemoryChannel console;
    EXPECT_EQ(1u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "no channel yet";
    CSharedMemoryChannel command;
    ASSERT_EQ(0u, command.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
    CSharedMemoryChannel second;
    EXPECT_EQ(1u, second.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND)) << "one command end";
    ASSERT_EQ(0u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE));
    CSharedMemoryChannel third;
    EXPECT_EQ(1u, third.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "one console end";
    EXPECT_EQ(1u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "open already";
    // A console end that leaves makes room for the next.
    EXPECT_EQ(0u, console.Close());
    EXPECT_EQ(0u, third.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE));
    EXPECT_EQ(0u, third.Close());
    EXPECT_EQ(0u, command.Close());
    EXPECT_EQ(1u, command.Close());
    EXPECT_TRUE(Leftovers(name).empty());

    const std::string longest(97, 'n');
    const std::string tooLong(98, 'n');
    EXPECT_EQ(1u, command.Open(tooLong.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
    EXPECT_EQ(1u, command.Open(nullptr, CSharedMemoryChannel::ROLE_COMMAND));
    EXPECT_EQ(1u, command.Open("a/b", CSharedMemoryChannel::ROLE_COMMAND));
    ASSERT_EQ(0u, command.Open(longest.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
    EXPECT_EQ(0u, command.Close());
}

// The ring holds 511 unread replies; the next is refused, nothing is overwritten.
TEST(ConsoleChannel, FullRingRefuses)
{
    const std::string name = UniqueName("ring");
    CSharedMemoryChannel command, console;
    ASSERT_EQ(0u, command.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
    ASSERT_EQ(0u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE));
    char reply[128] = {};
    for (int i = 0; i < 511; ++i) {
        snprintf(reply, sizeof reply, "reply %d", i);
        ASSERT_EQ(0u, command.WriteReply(reply, sizeof reply)) << i;
    }
    EXPECT_EQ(1u, command.WriteReply("one too many", 13));
    EXPECT_EQ(1u, command.WriteReply(reply, 129)) << "a reply longer than a slot";
    for (int i = 0; i < 511; ++i) {
        char got[128] = {};
        ASSERT_EQ(0u, console.ReadReply(got, sizeof got)) << i;
        snprintf(reply, sizeof reply, "reply %d", i);
        ASSERT_STREQ(reply, got);
    }
    EXPECT_EQ(0u, command.WriteReply("again", 6));
    console.Close();
    command.Close();
}

// Requests and replies through the two ends' threads; a stop frees a blocked reader.
TEST(ConsoleChannel, RequestAndReplyAndStop)
{
    const std::string name = UniqueName("rpc");
    ChannelRecorder commandSide, consoleSide;
    CCommandRPC command;
    CMessageRPC console;
    ASSERT_EQ(0u, command.Start(name.c_str(), &commandSide));
    ASSERT_EQ(0u, console.Start(name.c_str(), &consoleSide));
    EXPECT_EQ(1u, console.Send(std::string(257, 'r').data(), 257));
    ASSERT_EQ(0u, console.Send("hello", 6));
    ASSERT_TRUE(commandSide.WaitFor(1));
    EXPECT_EQ(256u, commandSide.messages[0].size()) << "a request is read whole";
    EXPECT_EQ("hello", Text(commandSide.messages[0]));
    ASSERT_EQ(0u, command.Send("world", 6));
    ASSERT_TRUE(consoleSide.WaitFor(1));
    EXPECT_EQ(128u, consoleSide.messages[0].size());
    EXPECT_EQ("world", Text(consoleSide.messages[0]));
    // Both ends wait in their reads; each stop returns.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, console.Stop());
    EXPECT_EQ(0u, command.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_TRUE(Leftovers(name).empty());
    EXPECT_EQ(0u, command.Stop());
}

// Across fork(): the console end in a child asks, the command end answers.
TEST(ConsoleChannel, AcrossProcesses)
{
    const std::string name = UniqueName("fork");
    struct Echo : ZEP_CommandRPC::IChannelAction {
        uint32_t OnChannelData(const void* data, uint32_t length) override
        {
            std::string answer = "re:" + std::string(static_cast<const char*>(data));
            (void)length;
            return owner->Send(answer.c_str(), static_cast<uint32_t>(answer.size() + 1));
        }
        CCommandRPC* owner = nullptr;
    } echo;
    // The child is made before any thread runs here, and waits until the command end is up.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    if (child == 0) {
        close(ready[1]);
        char go = 0;
        if (read(ready[0], &go, 1) != 1)
            _exit(4);
        ChannelRecorder got;
        CMessageRPC console;
        if (console.Start(name.c_str(), &got) != 0)
            _exit(2);
        console.Send("ping", 5);
        const bool ok = got.WaitFor(1) && Text(got.messages[0]) == "re:ping";
        console.Stop();
        _exit(ok ? 0 : 3);
    }
    close(ready[0]);
    CCommandRPC command;
    echo.owner = &command;
    ASSERT_EQ(0u, command.Start(name.c_str(), &echo));
    ASSERT_EQ(1, write(ready[1], "g", 1));
    close(ready[1]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    command.Stop();
    EXPECT_TRUE(Leftovers(name).empty());
}

// Objects another user owns, or that others may open, are not joined.
TEST(ConsoleChannel, ForeignOrOpenObjectsAreRefused)
{
    const std::string name = UniqueName("owner");
    CSharedMemoryChannel command;
    ASSERT_EQ(0u, command.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
    const std::string block = "/dev/shm/kst" + std::to_string(geteuid()) + "_" + name + "_4";
    struct stat st {};
    ASSERT_EQ(0, stat(block.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_EQ(0, chmod(block.c_str(), 0644));
    CSharedMemoryChannel console;
    EXPECT_EQ(1u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "open to others";
    ASSERT_EQ(0, chmod(block.c_str(), 0600));
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(block.c_str(), 65534, 65534));
        EXPECT_EQ(1u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "another owner";
        ASSERT_EQ(0, chown(block.c_str(), 0, 0));
        const std::string event = "/dev/shm/sem.kst0_" + name + "_2";
        ASSERT_EQ(0, chown(event.c_str(), 65534, 65534));
        EXPECT_EQ(1u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "another owner's event";
        ASSERT_EQ(0, chown(event.c_str(), 0, 0));
    }
    EXPECT_EQ(0u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE));
    console.Close();
    command.Close();
    EXPECT_TRUE(Leftovers(name).empty());
}

namespace {

// One end of a channel in a child: it opens and reports ('o' open, 'f' refused), then
// dies at once without closing (stay false), or waits for the word and closes.
struct EndInChild {
    pid_t child = -1;
    int word = -1;
    bool staying = false;
    bool Open(const std::string& name, uint32_t role, bool stay)
    {
        int report[2], go[2];
        if (pipe(report) != 0 || pipe(go) != 0)
            return false;
        child = fork();
        if (child == 0) {
            close(report[0]);
            close(go[1]);
            CSharedMemoryChannel end;
            const bool open = end.Open(name.c_str(), role) == 0;
            (void)!write(report[1], open ? "o" : "f", 1);
            if (!stay || !open)
                _exit(0); // dies: nothing is closed, the objects stay
            char c = 0;
            (void)!read(go[0], &c, 1);
            end.Close();
            _exit(0);
        }
        close(report[1]);
        close(go[0]);
        word = go[1];
        char c = 0;
        const bool open = read(report[0], &c, 1) == 1 && c == 'o';
        close(report[0]);
        staying = stay && open;
        if (!stay)
            Finish();
        return open;
    }
    void Finish()
    {
        if (word >= 0) {
            if (staying) // a child that died reads no word: writing it would raise SIGPIPE
                (void)!write(word, "g", 1);
            close(word);
            word = -1;
        }
        if (child > 0)
            waitpid(child, nullptr, 0);
        child = -1;
    }
    ~EndInChild() { Finish(); }
};

// Every object path of a channel, for the test to hand them to another user.
std::vector<std::string> ObjectPaths(const std::string& name)
{
    const std::string stem = "/dev/shm/kst" + std::to_string(geteuid()) + "_" + name + "_";
    return {"/dev/shm/sem.kst" + std::to_string(geteuid()) + "_" + name + "_1",
            "/dev/shm/sem.kst" + std::to_string(geteuid()) + "_" + name + "_2",
            "/dev/shm/sem.kst" + std::to_string(geteuid()) + "_" + name + "_3", stem + "4"};
}

bool RoundTrip(CSharedMemoryChannel& command, CSharedMemoryChannel& console)
{
    char got[256] = {};
    return console.WriteRequest("again", 6) == 0 && command.ReadRequest(got, sizeof got) == 0 &&
           strcmp(got, "again") == 0;
}

} // namespace

// An end that dies without closing leaves its objects. The next command end of the same
// user removes what a dead command end left and makes the channel again (a console end
// does not join the dead channel); a live command end elsewhere still keeps the name; the
// place of a console end that died is free for the next; and objects that are another
// user's are neither removed nor joined.
TEST(ConsoleChannel, AnEndThatDiedIsTakenOver)
{
    enum Kind { DEAD_COMMAND, LIVE_COMMAND, DEAD_CONSOLE, DEAD_COMMAND_OTHER_USER };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {{"a dead command end", DEAD_COMMAND},
                 {"a live command end in another process", LIVE_COMMAND},
                 {"a dead console end", DEAD_CONSOLE},
                 {"a dead command end's objects, now another user's", DEAD_COMMAND_OTHER_USER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == DEAD_COMMAND_OTHER_USER) {
            KST_REQUIRE_ROOT(); // to hand the objects to another user
        }
        const std::string name = UniqueName("died") + std::to_string(c.kind);
        CSharedMemoryChannel command, console;
        EndInChild other;
        if (c.kind == DEAD_CONSOLE) {
            ASSERT_EQ(0u, command.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
            ASSERT_TRUE(other.Open(name, CSharedMemoryChannel::ROLE_CONSOLE, false));
            EXPECT_EQ(0u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "the dead end's place";
            EXPECT_TRUE(RoundTrip(command, console));
        } else if (c.kind == LIVE_COMMAND) {
            ASSERT_TRUE(other.Open(name, CSharedMemoryChannel::ROLE_COMMAND, true));
            EXPECT_EQ(1u, command.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
            EXPECT_EQ(4u, Leftovers(name).size());
            EXPECT_EQ(0u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "joins the live one";
            console.Close();
            other.Finish();
        } else {
            ASSERT_TRUE(other.Open(name, CSharedMemoryChannel::ROLE_COMMAND, false));
            ASSERT_EQ(4u, Leftovers(name).size()) << "what the dead end left";
            EXPECT_EQ(1u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE)) << "a dead channel";
            if (c.kind == DEAD_COMMAND_OTHER_USER) {
                for (const std::string& path : ObjectPaths(name))
                    ASSERT_EQ(0, chown(path.c_str(), 65534, 65534)) << path;
                EXPECT_EQ(1u, command.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND));
                EXPECT_EQ(4u, Leftovers(name).size()) << "another user's objects are left alone";
                for (const std::string& path : ObjectPaths(name))
                    unlink(path.c_str());
                continue;
            }
            ASSERT_EQ(0u, command.Open(name.c_str(), CSharedMemoryChannel::ROLE_COMMAND)) << "made again";
            ASSERT_EQ(0u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE));
            EXPECT_TRUE(RoundTrip(command, console));
        }
        console.Close();
        command.Close();
        EXPECT_TRUE(Leftovers(name).empty());
    }
}

// A command end dies while a console end waits for the mailbox: the wait ends instead
// of lasting for ever.
TEST(ConsoleChannel, AWaitEndsWhenTheCommandEndDies)
{
    const std::string name = UniqueName("dies");
    EndInChild other;
    ASSERT_TRUE(other.Open(name, CSharedMemoryChannel::ROLE_COMMAND, true));
    CSharedMemoryChannel console;
    ASSERT_EQ(0u, console.Open(name.c_str(), CSharedMemoryChannel::ROLE_CONSOLE));
    ASSERT_EQ(0u, console.WriteRequest("first", 6)) << "the mailbox was free";
    kill(other.child, SIGKILL);
    other.staying = false;
    other.Finish();
    std::atomic<int> result{-1};
    std::thread writer([&] { result.store(static_cast<int>(console.WriteRequest("second", 7))); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (result.load() < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int ended = result.load();
    console.BeginClose(); // frees a wait that did not end by itself
    writer.join();
    EXPECT_EQ(1, ended) << "the wait for a dead command end's mailbox did not end";
    console.Close();
    for (const std::string& path : ObjectPaths(name))
        unlink(path.c_str());
}
