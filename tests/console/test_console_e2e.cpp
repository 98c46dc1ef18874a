// The console of a started library, driven by the emulated device in its console role:
// the transport as a developer's console sees it, the client and stream interfaces over
// a logged-in device with live streams, another user's console, and no secret in any
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "commandrpcserver.h"
#include "emulator/emulatorclient.h"
#include "globalobject.h"
#include "livemgr/livetests_support.h"
#include "trace.h"
#include "support/require.h"

namespace {

// Guards g_LocalLines, since the hook can be called from the library's threads while a test reads
// or clears the lines.
std::mutex g_LocalLock;
std::vector<std::string> g_LocalLines;
// The hook is a plain function pointer and cannot carry a fixture, hence the globals. The text is
// copied into a string, so the pointer need not outlive the call.
void KeepLocal(const char* line)
{
    std::lock_guard<std::mutex> guard(g_LocalLock);
    g_LocalLines.push_back(line);
}

// The texts of the console frames the emulator received on console `id`, in order.
std::vector<std::string> ConsoleTexts(kst_emu::Emulator& emu, const std::string& id, bool* allOk = nullptr)
{
    std::vector<std::string> texts;
    if (allOk != nullptr)
        *allOk = true;
    // The blank after the id matters: without it, console 1 would also match the lines of console
    // 10.
    for (const std::string& line : emu.LogLines("CONSOLE RECV id=" + id + " ")) {
        // One bad frame is enough to clear the flag. With no frames at all it stays true, so a
        // caller has to check the count as well.
        if (allOk != nullptr && line.find(" frame=ok ") == std::string::npos)
            *allOk = false;
        // The text is the last field and may itself hold blanks, so everything after " text=" (6
        // characters) is taken. A line without the field still adds an empty entry, which keeps
        // the indexes in step with the frames.
        const size_t at = line.find(" text=");
        texts.push_back(at == std::string::npos ? "" : line.substr(at + 6));
    }
    return texts;
}

// Waits until console `id` holds at least `count` frames; their texts.
std::vector<std::string> WaitTexts(kst_emu::Emulator& emu, const std::string& id, size_t count,
                                   uint32_t waitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::vector<std::string> texts;
    // The log is read at least once, even with a wait of 0. At the deadline the texts found so far
    // are returned without an error, so a caller that needs `count` frames must check the size.
    do {
        texts = ConsoleTexts(emu, id);
        if (texts.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return texts;
}

size_t Containing(const std::vector<std::string>& lines, const std::string& part)
{
    // Counts lines, not occurrences: a line holding the part twice counts once.
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Adds the console to the base fixture's started library, emulator and logged-in device. Tests
// open a console by its port, send lines through the emulator's control channel and read the
// answers from its log.
class ConsoleEndToEnd : public livetests::DeviceStreamFixture {
protected:
    void SetUp() override
    {
        livetests::DeviceStreamFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the server is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Server().IsStarted()) << "Kestrion_Start starts the console";
        m_Port = std::to_string(Server().GetPort());
    }
    static ZEP_CommandRPC::CCommandRPCServer& Server() { return GetGlobalObject().GetCommandRPCServer(); }
    // Opens a console in the emulator; its id ("" on failure).
    std::string OpenConsole(const std::string& extra = "")
    {
        const std::string answer = m_Emulator.Control("console open " + m_Port + (extra.empty() ? "" : " " + extra));
        if (answer.compare(0, 6, "OK id=") != 0)
            return "";
        // The 6 is the length of "OK id=". In "OK id=12 x" the next blank is at 8, and 8 - 6 = 2
        // characters give "12". Without a blank the length becomes huge and substr takes the rest.
        return answer.substr(6, answer.find(' ', 6) - 6);
    }
    void Say(const std::string& id, const std::string& line)
    {
        // ASSERT needs a void function and returns only from Say; the calling test goes on after a
        // failure.
        ASSERT_EQ("OK sent=1", m_Emulator.Control("console send id=" + id + " " + line));
    }
    std::string m_Port;
};

} // namespace

TEST_F(ConsoleEndToEnd, TransportAndBuiltIns)
{
    const std::string id = OpenConsole();
    ASSERT_FALSE(id.empty());
    Say(id, "ls");
    // Nine frames: the heading, the seven interfaces and the closing line.
    std::vector<std::string> texts = WaitTexts(m_Emulator, id, 9);
    bool ok = false;
    // Reads the log again just for the frame flag, which WaitTexts does not pass on.
    ConsoleTexts(m_Emulator, id, &ok);
    ASSERT_EQ(9u, texts.size());
    EXPECT_TRUE(ok) << "every answer is a whole frame: 1040 bytes, count 1024, trailing 0";
    // The emulator's log writes a line break as backslash and n, so each frame stays on one log
    // line; that is why the expectations here have doubled backslashes.
    EXPECT_EQ("interface list\\n{", texts[0]);
    EXPECT_EQ("\\n};\\n", texts[8]);
    // Junk count and trailing words pass; a bad magic is logged and the next line served.
    ASSERT_EQ("OK sent=1", m_Emulator.Control("console raw id=" + id + " count=7 trailing=9 echo one"));
    ASSERT_EQ("OK sent=1", m_Emulator.Control("console raw id=" + id + " magic=0x05011150 echo two"));
    ASSERT_EQ("OK sent=1", m_Emulator.Control("console raw id=" + id + " size=100"));
    Say(id, "echo three");
    // Nine frames from "ls", two for each of the two served echoes, two for the bad magic and one
    // for the short datagram make 16. The indexes below follow from this order.
    texts = WaitTexts(m_Emulator, id, 9 + 2 + 2 + 1 + 2);
    ASSERT_EQ(16u, texts.size());
    // Echo puts a blank after each word, so "one" comes back as "one ".
    EXPECT_EQ("one ", texts[9]);
    // 83956048 is 0x05011150, the value just sent, so m_dwMagic shows the received magic and Magic
    // the expected one, 0x05011154.
    EXPECT_NE(std::string::npos, texts[11].find("Magic = 83956052  m_dwMagic = 83956048"));
    EXPECT_NE(std::string::npos, texts[12].find("CMessageServer::handle_recv"));
    EXPECT_NE(std::string::npos, texts[13].find("CMessageServer::handle_recv"));
    EXPECT_EQ("three ", texts[14]);
    // A flood of junk does not stop the console.
    ASSERT_EQ("OK sent=50", m_Emulator.Control("console raw id=" + id + " size=1041 times=50"));
    Say(id, "echo after");
    // One frame for each of the 50 datagrams, which are one byte longer than a frame, and two for
    // the echo. The check below needs only the echo, as proof that the console still serves.
    std::vector<std::string> all = WaitTexts(m_Emulator, id, 16 + 50 + 2, 8000);
    EXPECT_EQ(1u, Containing(all, "after "));
}

TEST_F(ConsoleEndToEnd, ClientAndStreamInterfaces)
{
    // Streams in slots 0 and 5: six connected, the middle four disconnected again.
    uint32_t handles[6] = {};
    // Only the first stream is opened with the last argument true, and it alone reports capture:1
    // below.
    for (uint32_t& h : handles)
        ASSERT_EQ(0u, Open(&h, 1, &h == &handles[0]));
    // The gap shows that a listing skips empty slots and keeps the slot number: the second line
    // must say Stream:5, not Stream:1.
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(0u, Kestrion_RealStreamDisconnect(handles[i]));
    const std::string id = OpenConsole();
    ASSERT_FALSE(id.empty());
    const std::string login = std::to_string(m_dwLogin);
    // The answers that hold `part` once `count` of them are there (mirrored log lines of
    // the library may come in between).
    auto answers = [&](const std::string& part, size_t count, uint32_t waitMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::vector<std::string> hits;
        do {
            // Each pass reads the whole log from the start, so the hits of the pass before must go
            // or they would be counted twice.
            hits.clear();
            for (const std::string& t : ConsoleTexts(m_Emulator, id))
                if (t.find(part) != std::string::npos)
                    hits.push_back(t);
            if (hits.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        // May hold more than `count` hits, so a comparison with 1 also fails on a surplus answer
        // already logged.
        return hits;
    };
    Say(id, "cd CCmdClientManager");
    Say(id, "GetClientNumber");
    Say(id, "GetThisClientSessionState " + login);
    EXPECT_EQ(1u, answers("] client number:1\\n", 1).size());
    std::vector<std::string> session = answers("GetThisClientSessionState : ", 1);
    ASSERT_EQ(1u, session.size());
    EXPECT_NE(std::string::npos, session[0].find("] index:" + login + " server:127.0.0.1 cmd:" +
                                                 std::to_string(m_Emulator.CommandPort()) + " tcp:"));
    EXPECT_NE(std::string::npos, session[0].find(" selector:1 control[value:"));

    // Lets media arrive first, since the flow of the capturing stream has to be above 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Say(id, "GetClientRealStreamState " + login);
    std::vector<std::string> lines = answers("GetClientRealStreamState : ", 2);
    ASSERT_EQ(2u, lines.size());
    const std::string client = "Client:" + login;
    EXPECT_NE(std::string::npos, lines[0].find(client + " Stream:0 ch:1 index:" + std::to_string(handles[0]) +
                                               " capture:1 flow:"));
    EXPECT_NE(std::string::npos, lines[1].find(client + " Stream:5 ch:1 index:" + std::to_string(handles[5]) +
                                               " capture:0 flow:0 "));
    int flow = 0;
    ASSERT_EQ(1, sscanf(lines[0].c_str() + lines[0].find("flow:"), "flow:%d", &flow));
    EXPECT_GT(flow, 0);
    // Stopped: capture 0, flow 0.
    ASSERT_EQ(0u, Kestrion_StreamMediaControl(handles[0], 2));
    Say(id, "GetClientOneRealStreamState " + login + " 0");
    lines = answers("GetClientOneRealStreamState : ", 1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(" Stream:0 ch:1 index:" + std::to_string(handles[0]) +
                                               " capture:0 flow:0 "));
    // Slot 3 was emptied above. A valid but unused slot fails with its own text, unlike an index
    // out of range.
    Say(id, "GetClientOneRealStreamState " + login + " 3");
    EXPECT_EQ(1u, answers("] CheckStream:3 failed.", 1).size());

    // The packet-loss report: only 1 switches it on.
    ASSERT_EQ(0u, Kestrion_StreamMediaControl(handles[0], 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Say(id, "SetClientRealStreamPakcetLose " + login + " 2");
    // The echo serves as a marker: once it is back, the setting sent before it has been handled
    // and the gap can be made.
    Say(id, "echo off-set");
    answers("off-set", 1);
    ASSERT_TRUE(m_Emulator.Ok("stream gap skip=3")) << m_Emulator.LastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The sleep before it has given a report its time, so a wait of 10 ms is enough to find none.
    EXPECT_EQ(0u, answers("packet lose.", 1, 10).size());
    Say(id, "SetClientRealStreamPakcetLose " + login + " 1");
    Say(id, "echo on-set");
    answers("on-set", 1);
    ASSERT_TRUE(m_Emulator.Ok("stream gap skip=3")) << m_Emulator.LastError();
    // The whole log is searched again, so exactly one hit also confirms that the first gap was
    // never reported.
    EXPECT_EQ(1u, answers("packet lose.", 1).size());

    // The keep-alive's marks.
    Say(id, "cd /");
    Say(id, "cd CCmdRealStreamMonitor");
    Say(id, "GetState");
    EXPECT_EQ(1u, answers("CCmdRealStreamMonitor::GetState : ", 1).size());
    // Only these two are still connected; the other four were closed at the start.
    for (uint32_t h : {handles[0], handles[5]})
        Kestrion_RealStreamDisconnect(h);
}

// Another user's console (root only) and a console at another loopback address on the
// peer's port: neither gets an answer nor takes the mirror.
TEST_F(ConsoleEndToEnd, StrangersGetNothing)
{
    const std::string mine = OpenConsole("reuse=1");
    ASSERT_FALSE(mine.empty());
    Say(mine, "exit");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The port is still recorded after "exit", and the checks below compare against it.
    const uint16_t minePort = Server().GetPeerPort();
    ASSERT_NE(0, minePort);
    // The other user's part needs root; required in CI.
    const bool root = geteuid() == 0;
    if (!root && kst_test::Required("KST_REQUIRE_ROOT"))
        FAIL() << "needs root to speak as another user (KST_REQUIRE_ROOT is set)";
    if (root) {
        const std::string other = OpenConsole("uid=65534");
        ASSERT_FALSE(other.empty());
        Say(other, "ls");
        Say(other, "cd CCmdAttributeProxy");
        // Attribute 1 is not otherwise set to 777, so reading that value back would mean that the
        // stranger's command had run.
        Say(other, "SetAttribute 1 777");
    }
    // This console has the peer's port and differs only in its address, so comparing ports alone
    // would not tell the two apart.
    const std::string same = OpenConsole("from=127.0.0.2 reuse=1 bind=" + std::to_string(minePort));
    if (!same.empty())
        Say(same, "echo same-port");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    uint32_t value = 0;
    Kestrion_GetAttribute(1, &value);
    EXPECT_NE(777u, value);
    EXPECT_EQ(minePort, Server().GetPeerPort());
    // A trace line goes to the console's current peer, so its arrival at the first console shows
    // that the mirror was not taken over.
    ZEP_System::Trace("for the first console\n");
    std::vector<std::string> texts = WaitTexts(m_Emulator, mine, 3);
    EXPECT_EQ(1u, Containing(texts, "for the first console"));
    EXPECT_EQ(1u, Containing(texts, "same-port ")) << "the same-port console's echo goes to the peer";
    // Goes through the frames of all consoles: one received under another id is an answer to a
    // stranger.
    for (const std::string& line : m_Emulator.LogLines("CONSOLE RECV "))
        EXPECT_EQ(0u, line.find("CONSOLE RECV id=" + mine + " ")) << line;
    // The skip comes last so that the checks which need no root have already run and can still
    // fail the test.
    if (!root)
        GTEST_SKIP() << "the other user's part needs root";
}

// No line the console sends, and no local line, carries the password: after a login,
// every built-in and every method of every interface.
TEST_F(ConsoleEndToEnd, NoSecretInAnyLine)
{
    {
        // The lines are global and may hold those of an earlier run; they are cleared before the
        // hook is set.
        std::lock_guard<std::mutex> guard(g_LocalLock);
        g_LocalLines.clear();
    }
    ZEP_System::SetDebugOutputHook(&KeepLocal);
    const std::string id = OpenConsole();
    ASSERT_FALSE(id.empty());
    const std::string login = std::to_string(m_dwLogin);
    // The order matters: a method is found only while its interface is current, so each group
    // begins with its "cd" and returns to the root before the next.
    const std::vector<std::string> lines = {
        "ls", "echo a", "dir CCmdSayHi", "cd CCmdSayHi", "SayHi0", "cd /", "cd CCmdClientManager",
        "GetClientNumber", "GetThisClientSessionState " + login, "GetClientRealStreamState " + login,
        "GetClientOneRealStreamState " + login + " 0", "cd /", "cd CCmdAttributeProxy", "ShowAttribute",
        "cd /", "cd CCmdClientService", "GetState", "cd /", "cd CCmdSocketGuard", "GetState", "GetWorkState",
        "cd /", "cd CCmdReconnect", "ShowRecoverTick", "GetCurrentRecover", "cd /",
        "cd CCmdRealStreamMonitor", "GetState", "exit"};
    for (const std::string& line : lines)
        Say(id, line);
    WaitTexts(m_Emulator, id, 40, 3000);
    // The hook is removed before the lines are compared, so that later output is no longer
    // collected.
    ZEP_System::SetDebugOutputHook(nullptr);
    const std::vector<std::string> texts = ConsoleTexts(m_Emulator, id);
    // Finding no password means little if hardly anything was answered, so a minimum number of
    // frames is required first.
    EXPECT_GT(texts.size(), 30u);
    EXPECT_EQ(0u, Containing(texts, client_test::kPassword));
    std::lock_guard<std::mutex> guard(g_LocalLock);
    EXPECT_EQ(0u, Containing(g_LocalLines, client_test::kPassword));
}
