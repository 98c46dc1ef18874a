// Method dispatch through the console: the argument conversions, the parameter
// counts, the signature listing, and the interfaces onto the library's services.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commandrpcinterface.h"
#include "commandrpcserver.h"
#include "console/consoletestpeer.h"
#include "globalobject.h"
#include "kestrion.h"

using namespace kst_console_test;
using ZEP_CommandRPC::ConvertArgument;
using ZEP_CommandRPC::tagArgument;

namespace {

// The text of a "[%s : %d] ..." line without its source line number.
std::string Unlined(const std::string& line)
{
    // Only the first " : " counts as the start of the line number; a later one in the message text
    // stays as it is.
    const size_t colon = line.find(" : ");
    // Listings and error answers such as "method no-exist:Hello." hold no separator and come back
    // unchanged, so one helper serves every kind of answer.
    if (colon == std::string::npos)
        return line;
    // The 3 is the length of " : ", so the scan starts at the first digit. "[X::SayHi1 : 123]
    // a:7." becomes "[X::SayHi1 : N] a:7.", and the expectations survive edits that move the
    // printing line.
    size_t end = colon + 3;
    while (end < line.size() && isdigit(static_cast<unsigned char>(line[end])))
        ++end;
    return line.substr(0, colon + 3) + "N" + line.substr(end);
}

std::vector<std::string> Unlined(const std::vector<std::string>& lines)
{
    // Order and count are kept, so a whole answer can be compared with one vector, and a surplus
    // or missing line fails the test.
    std::vector<std::string> out;
    for (const std::string& l : lines)
        out.push_back(Unlined(l));
    return out;
}

// Runs the console on its own, without starting the library. Every test gets a fresh peer, but the
// server belongs to the process-wide global object, so what a test changes there can reach the
// next one.
class ConsoleDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0u, Server().Start());
        // The port is read only after Start has succeeded, because the server takes it there. A
        // failed start ends SetUp first, and no peer is made.
        m_Peer.reset(new Peer(Server().GetPort()));
    }
    void TearDown() override
    {
        // The peer goes before the server it talks to; the next SetUp builds both again.
        m_Peer.reset();
        Server().Stop();
    }
    static ZEP_CommandRPC::CCommandRPCServer& Server() { return GetGlobalObject().GetCommandRPCServer(); }
    std::vector<std::string> Ask(const std::string& line, int quietMs = 300)
    {
        // Line numbers are already replaced here, so expectations in the tests must be written
        // with "N".
        return Unlined(m_Peer->Ask(line, quietMs));
    }
    std::unique_ptr<Peer> m_Peer;
};

// It ends in "::" so that the table entries below can begin with the method name.
const std::string kSayHi = "[ZEP_CommandRPCInterface::CCmdSayHi::";

} // namespace

TEST(ConsoleConvert, Table)
{
    struct Case {
        ZEP_CommandRPC::eArgumentType type;
        const char* token;
        // 64 bits wide because the table needs negative values and 4294967295 side by side.
        int64_t expected; // as the parameter holds it
    };
    // Narrow types keep the low bits: 300 - 256 = 44, 200 - 256 = -56, 70000 - 65536 = 4464. The
    // 32-bit types clamp instead, and DWORD clamps at the signed limit too: 4294967295 gives
    // 2147483647, while -1 wraps to 4294967295. Leading blanks and a sign are accepted, and
    // parsing ends at the first character that does not fit.
    const Case cases[] = {
        {ZEP_CommandRPC::ARG_CHAR, "300", 44},          {ZEP_CommandRPC::ARG_CHAR, "200", -56},
        {ZEP_CommandRPC::ARG_CHAR, "x", 0},             {ZEP_CommandRPC::ARG_SHORT, "70000", 4464},
        {ZEP_CommandRPC::ARG_WORD, "70000", 4464},      {ZEP_CommandRPC::ARG_WORD, "-1", 65535},
        {ZEP_CommandRPC::ARG_INT, "  -12abc", -12},     {ZEP_CommandRPC::ARG_INT, "+7", 7},
        {ZEP_CommandRPC::ARG_LONG, "4294967295", 2147483647},
        {ZEP_CommandRPC::ARG_LONG, "-99999999999999999999", -2147483647LL - 1},
        {ZEP_CommandRPC::ARG_DWORD, "4294967295", 2147483647},
        {ZEP_CommandRPC::ARG_DWORD, "-1", 4294967295LL},
    };
    for (const Case& c : cases) {
        tagArgument a{};
        // The result is 0 for "x" as well: text that is no number is not an error but converts to
        // 0.
        EXPECT_EQ(0u, ConvertArgument(c.type, c.token, &a));
        int64_t got = 0;
        // The value has to be read through the member of the converted type, or the sign and width
        // under test would be lost. INT and LONG share the member i.
        switch (c.type) {
        case ZEP_CommandRPC::ARG_CHAR: got = a.c; break;
        case ZEP_CommandRPC::ARG_SHORT: got = a.s; break;
        case ZEP_CommandRPC::ARG_WORD: got = a.w; break;
        case ZEP_CommandRPC::ARG_DWORD: got = a.dw; break;
        default: got = a.i; break;
        }
        EXPECT_EQ(c.expected, got) << c.token;
    }
    // The grammar is narrower than that of strtod: "0x10" stops at the x and gives 0, and "inf" is
    // no number. A dangling exponent is dropped, so ".5e" gives 0.5.
    const std::pair<const char*, double> floats[] = {{"2.5", 2.5},   {"-1e3", -1000.0}, {"x", 0.0},
                                                    {"0x10", 0.0},   {"inf", 0.0},      {".5e", 0.5},
                                                    {"  3.25z", 3.25}};
    for (const auto& f : floats) {
        tagArgument a{};
        // One ARG_DOUBLE conversion has to fill both d and f, so a method can take either width
        // from the same argument.
        ConvertArgument(ZEP_CommandRPC::ARG_DOUBLE, f.first, &a);
        EXPECT_DOUBLE_EQ(f.second, a.d) << f.first;
        EXPECT_FLOAT_EQ(static_cast<float>(f.second), a.f) << f.first;
    }
}

TEST_F(ConsoleDispatch, SayHiConversionsAndCounts)
{
    // The chosen interface stays current for the later lines, which is why the calls below name
    // only the method.
    ASSERT_EQ((std::vector<std::string>{"enter:CCmdSayHi\n"}), Ask("cd CCmdSayHi"));
    // Method names match in any case, parentheses and commas separate arguments like blanks, and a
    // semicolon inside a name is dropped. Surplus arguments are ignored. The last DWORD of SayHi8
    // is printed signed: -1 shows as -1, although the parameter holds 4294967295.
    const std::pair<const char*, const char*> cases[] = {
        {"SayHi3 1,2,3", "SayHi3 : N] a:1 b:2 c:3.\n"},
        {"sayhi3 (1)(2)(3)", "SayHi3 : N] a:1 b:2 c:3.\n"},
        {"SayHi1 300", "SayHi1 : N] a:44.\n"},
        {"SayHi1 200", "SayHi1 : N] a:-56.\n"},
        {"SayHi1 x", "SayHi1 : N] a:0.\n"},
        {"SayHi1 7 8 9", "SayHi1 : N] a:7.\n"},
        {"Say;Hi1 5", "SayHi1 : N] a:5.\n"},
        {"SayHi0 anything", "SayHi0 : N].\n"},
        {"SayHi4 1 2 3 2.5", "SayHi4 : N] a:1 b:2 c:3, d:2.500.\n"},
        {"SayHi7 0 0 0 0 0 0 70000", "SayHi7 : N] a:0 b:0 c:0, d:0.000, e:0.000 f:0 g:4464.\n"},
        {"SayHi8 0 0 0 0 0 0 0 4294967295", "SayHi8 : N] a:0 b:0 c:0, d:0.000, e:0.000 f:0 g:0 h:2147483647.\n"},
        {"SayHi8 0 0 0 0 0 0 0 -1", "SayHi8 : N] a:0 b:0 c:0, d:0.000, e:0.000 f:0 g:0 h:-1.\n"},
        {"SayHi10 1 2 3 4.5 5.25 6 7 8 9 10",
         "SayHi10 : N] a:1 b:2 c:3, d:4.500, e:5.250 f:6 g:7 h:8 i:9 j:10.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((std::vector<std::string>{kSayHi + c.second}), Ask(c.first)) << c.first;

    // Each arity short by one argument: the parameter error with the argument text.
    for (int n = 1; n <= 10; ++n) {
        std::string line = "SayHi" + std::to_string(n);
        // For n = 3 the line sent is "SayHi3 1 2" and the answer must be "method parameter error:
        // 1 2."; for n = 1 no argument is sent and nothing stands between the colon and the full
        // stop.
        std::string arguments;
        for (int k = 1; k < n; ++k)
            arguments += " " + std::to_string(k);
        EXPECT_EQ((std::vector<std::string>{"method parameter error:" + arguments + ".\n"}), Ask(line + arguments))
            << line;
    }
    // An unknown name is told apart from a wrong parameter count and is echoed back.
    EXPECT_EQ((std::vector<std::string>{"method no-exist:Hello.\n"}), Ask("Hello"));
}

TEST_F(ConsoleDispatch, DepictAndList)
{
    // The interface is found in any case, and the heading repeats the name as it was typed, not as
    // it is registered.
    std::vector<std::string> got = Ask("dir ccmdsayhi");
    // Thirteen is the heading, the eleven methods SayHi0 to SayHi10 and the closing line, so
    // method n stands at index n + 1.
    ASSERT_EQ(13u, got.size());
    EXPECT_EQ("interface ccmdsayhi\n{", got[0]);
    EXPECT_EQ("\tint SayHi0 (void);\n", got[1]);
    EXPECT_EQ("\tint SayHi1 ( char );\n", got[2]);
    EXPECT_EQ("\tint SayHi2 ( char, short );\n", got[3]);
    EXPECT_EQ("\tint SayHi10 ( char, short, int, float, double, long, WORD, DWORD, long, long );\n", got[11]);
    EXPECT_EQ("\n};\n", got[12]);
    EXPECT_EQ((std::vector<std::string>{"interface CCmdAttributeProxy\n{", "\tint ShowAttribute (void);\n",
                                        "\tint GetAttribute ( int );\n", "\tint SetAttribute ( int, int );\n",
                                        "\n};\n"}),
              Ask("ls CCmdAttributeProxy"));
    // With an interface current, a bare "ls" lists its methods.
    Ask("cd CCmdClientManager");
    got = Ask("ls");
    // The heading, five methods and the closing line.
    ASSERT_EQ(7u, got.size());
    EXPECT_EQ("\tint SetClientRealStreamPakcetLose ( int, int );\n", got[4]);
    EXPECT_EQ(7u, Ask("dir").size());
    Ask("cd /");
    // Back at the root the same command lists interfaces: seven of them between the heading and
    // the closing line.
    EXPECT_EQ(9u, Ask("dir").size());
}

// The interfaces onto the library's services, without a started library.
TEST_F(ConsoleDispatch, ServiceInterfaces)
{
    Ask("cd CCmdAttributeProxy");
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::string> shown = Ask("showattribute", 400);
    const auto took = std::chrono::steady_clock::now() - begin;
    const std::string attr = "[ZEP_CommandRPCInterface::CCmdAttributeProxy::";
    EXPECT_EQ((std::vector<std::string>{attr + "ShowAttribute : N] index:1 attribute:10000\n",
                                        attr + "ShowAttribute : N] index:2 attribute:3000\n",
                                        attr + "ShowAttribute : N] index:3 attribute:30000\n",
                                        attr + "ShowAttribute : N] index:4 attribute:3000\n"}),
              shown);
    // Four lines leave three gaps, 3 x 100 ms, hence the bound of 300.
    EXPECT_GE(took, std::chrono::milliseconds(300)) << "the lines come 100 ms apart";
    // A successful set answers nothing, so the value is read back through the library's own call,
    // which shows that both work on the same attribute.
    EXPECT_TRUE(Ask("SetAttribute 2 5000").empty());
    uint32_t value = 0;
    EXPECT_EQ(0u, Kestrion_GetAttribute(2, &value));
    EXPECT_EQ(5000u, value);
    EXPECT_EQ((std::vector<std::string>{attr + "GetAttribute : N] index:2 attribute:5000\n"}), Ask("GetAttribute 2"));
    // The valid indexes are 1 to 4, so 0 and 5 lie just outside. The "x" converts to 0 and is
    // therefore reported as index 0.
    for (const char* bad : {"0", "5", "x"}) {
        const std::string shownIndex = std::string(bad) == "5" ? "5" : "0";
        EXPECT_EQ((std::vector<std::string>{attr + "GetAttribute : N] index:" + shownIndex + " failed."}),
                  Ask(std::string("GetAttribute ") + bad));
        EXPECT_EQ((std::vector<std::string>{attr + "SetAttribute : N] index:" + shownIndex + " failed."}),
                  Ask(std::string("SetAttribute ") + bad + " 1"));
    }
    // The missing value is caught by the parameter count, so the attribute stays untouched.
    EXPECT_EQ((std::vector<std::string>{"method parameter error: 2.\n"}), Ask("SetAttribute 2"));
    // Puts back the value that the listing above expects for index 2; the attributes outlive this
    // test.
    Kestrion_SetAttribute(2, 3000);

    Ask("cd CCmdClientService");
    const std::string service = "[ZEP_CommandRPCInterface::CCmdClientService::";
    std::vector<std::string> state = Ask("GetState");
    ASSERT_EQ(1u, state.size());
    // Position 0 means that the line begins with this text; the values after it are not fixed, so
    // they are not compared.
    EXPECT_EQ(0u, state[0].find(service + "GetState : N] Control [value:"));
    // Asking for the state it already has is refused: the first 1 and the first 0 succeed
    // silently, and each repeat fails. The sequence ends with the dump off, as it began.
    EXPECT_TRUE(Ask("SetCaptureDump 1").empty());
    EXPECT_EQ((std::vector<std::string>{service + "SetCaptureDump : N] SetCaptureDump failed."}),
              Ask("SetCaptureDump 1"));
    EXPECT_TRUE(Ask("SetCaptureDump 0").empty());
    EXPECT_EQ((std::vector<std::string>{service + "SetCaptureDump : N] SetCaptureDump failed."}),
              Ask("SetCaptureDump 0"));

    Ask("cd CCmdSocketGuard");
    const std::string guard = "[ZEP_CommandRPCInterface::CCmdSocketGuard::";
    // The 7 is reported, and later read back, as 1.
    EXPECT_EQ((std::vector<std::string>{guard + "SetWorkState : N] Set Work State:1.\n"}), Ask("SetWorkState 7"));
    EXPECT_EQ((std::vector<std::string>{guard + "GetWorkState : N] Get Work State:1.\n"}), Ask("GetWorkState"));
    EXPECT_EQ((std::vector<std::string>{guard + "SetWorkState : N] Set Work State:0.\n"}), Ask("SetWorkState 0"));
    state = Ask("GetState");
    ASSERT_EQ(1u, state.size());
    EXPECT_EQ(0u, state[0].find(guard + "GetState : N] Control [value:"));
    EXPECT_NE(std::string::npos, state[0].find("] Thread [value:"));

    Ask("cd CCmdReconnect");
    const std::string reconnect = "[ZEP_CommandRPCInterface::CCmdReconnect::";
    EXPECT_EQ((std::vector<std::string>{reconnect + "GetCurrentRecover : N] type:0, index:0, userdata[0, 0, 0, 0, 0]\n"}),
              Ask("GetCurrentRecover"));
    std::vector<std::string> tick = Ask("ShowRecoverTick");
    ASSERT_EQ(1u, tick.size());
    // Starting at 1 keeps the check for 0 below from passing on a value that was never parsed.
    unsigned current = 0, recover = 1, expend = 0;
    ASSERT_EQ(3, sscanf(tick[0].c_str() + tick[0].find("current:"), "current:%u recover:%u expend:%u", &current,
                        &recover, &expend));
    EXPECT_EQ(0u, recover);
    // With recover at 0, an elapsed count measured from it equals the current tick.
    EXPECT_EQ(current, expend);

    Ask("cd CCmdRealStreamMonitor");
    state = Ask("GetState");
    ASSERT_EQ(1u, state.size());
    EXPECT_EQ(0u, state[0].find("[ZEP_CommandRPCInterface::CCmdRealStreamMonitor::GetState : N] control[value:"));

    Ask("cd CCmdClientManager");
    const std::string manager = "[ZEP_CommandRPCInterface::CCmdClientManager::";
    // A refused index is echoed as it was parsed, including the sign of -1.
    EXPECT_EQ((std::vector<std::string>{manager + "GetThisClientSessionState : N] index:-1 failed."}),
              Ask("GetThisClientSessionState -1"));
    EXPECT_EQ((std::vector<std::string>{manager + "GetThisClientSessionState : N] index:512 failed."}),
              Ask("GetThisClientSessionState 512"));
    EXPECT_EQ((std::vector<std::string>{manager + "GetClientRealStreamState : N] client:512 failed."}),
              Ask("GetClientRealStreamState 512"));
    EXPECT_EQ((std::vector<std::string>{manager + "GetClientOneRealStreamState : N] client:0 stream:64 failed."}),
              Ask("GetClientOneRealStreamState 0 64"));
}

// A pause in a listing ends when the console stops: the stop does not wait it out.
TEST_F(ConsoleDispatch, StopEndsAPause)
{
    Ask("cd CCmdAttributeProxy");
    m_Peer->Send("ShowAttribute");
    // Gives the first line time to go out, so that the stop falls into the 100 ms pause that
    // follows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto begin = std::chrono::steady_clock::now();
    Server().Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
    // Leaves a running console for TearDown to stop, and shows that a stopped one can be started
    // again.
    ASSERT_EQ(0u, Server().Start());
}
