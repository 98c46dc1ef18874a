// Login and logout through the exports against the emulated device: the exchange as
// the device sees it, the ports of the reply, the heartbeat answer, every refusal of
// the device passed through with nothing left behind, a wrong check value, the
// argument checks, and a password that never reaches the log.
#include "client/client_support.h"

#include <atomic>
#include <cstdlib>

using namespace client_test;

// Uses plain TEST, with no fixture and no Kestrion_Start. Both arguments are well formed, so the 2
// can only come from the missing start, and handle keeping its 5 shows that a refused login writes
// nothing back.
TEST(LoginExportsNotStarted, AnswerTwoBeforeTheStart)
{
    uint32_t handle = 5;
    KestrionLoginInfo info = LoginInfo(1);
    EXPECT_EQ(Kestrion_UserLogin(&handle, &info), 2u);
    EXPECT_EQ(Kestrion_UserLogout(0), 2u);
    EXPECT_EQ(handle, 5u);
}

class LoginExports : public LoginFixture {};

TEST_F(LoginExports, LogsInWithTheProofTakesTheRepliedPortsAndLogsOut)
{
    // The TCP and RTP ports differ from each other and from the command port, so a swapped or
    // ignored field of the reply shows up in the address checks below.
    ASSERT_TRUE(m_Emulator.Ok("login cmdport=actual tcpport=7001 rtpport=7002")) << m_Emulator.LastError();
    uint32_t handle = 99;
    ASSERT_EQ(Login(&handle), 0u);
    EXPECT_EQ(handle, 0u);
    kst_emu::PacketRecord flag, login;
    ASSERT_TRUE(m_Emulator.WaitForPacket(26, 2000, &flag));
    ASSERT_TRUE(m_Emulator.WaitForPacket(24, 2000, &login));
    EXPECT_EQ(login.Attr("UserName"), kUser);
    EXPECT_EQ(login.Attr("UserIP"), "127.0.0.1");
    // The proof is checked by its length only. The next line then searches the whole received
    // packet, not one attribute, so the password would be found in whichever field it was sent.
    EXPECT_EQ(login.Attr("LoginFlag").size(), 32u);
    EXPECT_EQ(login.line.find(kPassword), std::string::npos);

    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->CheckOnline(), 0u);
    ZEP_ApplicationLayer::tagClientAddress address;
    ASSERT_EQ(client->GetAddress(&address), 0u);
    EXPECT_STREQ(address.szAddress, "127.0.0.1");
    EXPECT_EQ(address.dwCmdPort, m_Emulator.CommandPort());
    EXPECT_EQ(address.dwTCPPort, 7001u);
    EXPECT_EQ(address.dwRTPPort, 7002u);
    EXPECT_TRUE(GetGlobalObject().GetHeartBeatCheck().IsWatched(handle));
    // The device functions of the reply: the defaults agree with the library's.
    EXPECT_EQ(client->GetUser()->VersionCheck(0), 0u);

    // A heartbeat notice is answered with its own serial and the counters since the last.
    client->AddDataFlow(0, 0, 1234);
    // 1234 and 56 differ so that an answer with the two counters exchanged fails.
    client->AddHistoryDataFlow(0, 0, 56);
    ASSERT_TRUE(m_Emulator.Ok("heartbeat now"));
    kst_emu::PacketRecord beat;
    ASSERT_TRUE(m_Emulator.WaitForPacket(79, 3000, &beat));
    EXPECT_EQ(beat.Attr("CmdReply"), "0");
    EXPECT_EQ(beat.Attr("NetDataFlow"), "1234");
    EXPECT_EQ(beat.Attr("NetHistoryDataFlow"), "56");
    EXPECT_GE(beat.serial, 0x10000u);
    // The answer carried the 1234 away: the counter starts again at 0, so the same bytes are not
    // reported in two answers.
    EXPECT_EQ(client->GetDataFlow(), 0u);

    // The first login still holds slot 0, so this one must get slot 1. It also stays logged in
    // through the logout below, which may take the count only from 2 to 1.
    uint32_t second = 99;
    ASSERT_EQ(Login(&second), 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(ClientCount(), 2u);

    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    ASSERT_TRUE(m_Emulator.WaitForPacket(28, 2000));
    EXPECT_FALSE(GetGlobalObject().GetHeartBeatCheck().IsWatched(handle));
    EXPECT_EQ(ClientCount(), 1u);
    // A well-formed handle with no login behind it gives 18, be it a slot just freed or 512, one
    // past the last slot 511. The value 0xFFFFFFFF is turned down as a bad argument with 4
    // instead.
    EXPECT_EQ(Kestrion_UserLogout(handle), 18u);
    EXPECT_EQ(Kestrion_UserLogout(0xFFFFFFFFu), 4u);
    EXPECT_EQ(Kestrion_UserLogout(512), 18u);
    // The freed slot is the next one handed out.
    ASSERT_EQ(Login(&handle), 0u);
    EXPECT_EQ(handle, 0u);
}

TEST_F(LoginExports, PassesEveryRefusalThroughAndLeavesNoClient)
{
    // 99 lies outside the run 21 to 28, so it shows that the device's code is handed on as it is
    // and not looked up in a list of known ones.
    const uint32_t codes[] = {21, 22, 23, 24, 25, 26, 27, 28, 99};
    for (uint32_t code : codes) {
        // Each pass arms one refusal, which its own Login uses up. The wrong password after the
        // loop therefore gets its 22 from the device's real check and not a leftover 99.
        ASSERT_TRUE(m_Emulator.Ok("login refuse=" + std::to_string(code) + " count=1")) << m_Emulator.LastError();
        uint32_t handle = 77;
        EXPECT_EQ(Login(&handle), code);
        EXPECT_EQ(handle, 77u);
        EXPECT_EQ(ClientCount(), 0u) << code;
    }
    // The device's own wrong password check.
    uint32_t handle = 77;
    EXPECT_EQ(Login(&handle, "not-the-password"), 22u);
    // A device whose login service is down says so in the flag reply already.
    ASSERT_TRUE(m_Emulator.Ok("loginflag 0x1234 ret=28"));
    EXPECT_EQ(Login(&handle), 28u);
    EXPECT_EQ(ClientCount(), 0u);
    EXPECT_EQ(handle, 77u);
    ASSERT_TRUE(m_Emulator.Ok("loginflag 0x1234 ret=0"));
    // Eleven logins have failed by now: nine codes, the wrong password and the flag reply. Slot 0
    // is still the one handed out, so none of them kept a slot.
    ASSERT_EQ(Login(&handle), 0u);
    EXPECT_EQ(handle, 0u);
}

TEST_F(LoginExports, WrongCheckValueFailsAndFreesTheSlot)
{
    ASSERT_TRUE(m_Emulator.Ok("login check=wrong"));
    uint32_t handle = 77;
    // The device accepted this login; it is the library that rejects the reply, so the result is
    // the general 1 and not one of the device's refusal codes.
    EXPECT_EQ(Login(&handle), 1u);
    EXPECT_EQ(handle, 77u);
    EXPECT_EQ(ClientCount(), 0u);
    // The library closes the connection it could not trust.
    EXPECT_FALSE(m_Emulator.WaitForLine("CLOSE", 3000).empty());
    ASSERT_TRUE(m_Emulator.Ok("login check=right"));
    ASSERT_EQ(Login(&handle), 0u);
}

// Only the awaited login reply with a good check value gives the ports: a stray reply
// the device sends unasked, with a good or a wrong check, changes nothing.
TEST_F(LoginExports, AStrayLoginReplyDoesNotChangeThePorts)
{
    uint32_t handle = 0;
    ASSERT_EQ(Login(&handle), 0u);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    ZEP_ApplicationLayer::tagClientAddress before;
    ASSERT_EQ(client->GetAddress(&before), 0u);
    // Ports 1, 2 and 3 are unlike those of the login, so taking over even one field of the stray
    // reply would be seen.
    for (const char* check : {"LoginFlagClient=0", "LoginFlagClient=12345"}) {
        SCOPED_TRACE(check);
        ASSERT_TRUE(m_Emulator.Ok(std::string("send id=25 CmdReply=0 TCPPort=1 RTPPort=2 CmdPort=3 ") + check));
        // The 200 ms pause counts from the moment the device has sent the packet. An ignored reply
        // leaves no sign to wait for, so a fixed pause has to give the library time to handle it.
        ASSERT_FALSE(m_Emulator.WaitForLine("SEND ", 3000).empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ZEP_ApplicationLayer::tagClientAddress after;
        ASSERT_EQ(client->GetAddress(&after), 0u);
        EXPECT_EQ(after.dwCmdPort, before.dwCmdPort);
        EXPECT_EQ(after.dwTCPPort, before.dwTCPPort);
        EXPECT_EQ(after.dwRTPPort, before.dwRTPPort);
    }
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
}

TEST_F(LoginExports, RefusesBadArgumentsWithoutTouchingTheDevice)
{
    uint32_t handle = 77;
    KestrionLoginInfo info = LoginInfo(m_Emulator.CommandPort());
    EXPECT_EQ(Kestrion_UserLogin(nullptr, &info), 4u);
    EXPECT_EQ(Kestrion_UserLogin(&handle, nullptr), 4u);
    const struct {
        const char* what;
        // Each entry spoils one field of an otherwise good login, so the code can be put down to
        // that field alone. The three memset cases fill a field to its last byte: reading it as a
        // string would run past its end.
        void (*spoil)(KestrionLoginInfo*);
        uint32_t code;
    } cases[] = {
        {"address without NUL", [](KestrionLoginInfo* i) { std::memset(i->address, 'a', sizeof i->address); }, 4},
        {"user without NUL", [](KestrionLoginInfo* i) { std::memset(i->user, 'u', sizeof i->user); }, 4},
        {"password without NUL", [](KestrionLoginInfo* i) { std::memset(i->password, 'p', sizeof i->password); }, 4},
        {"empty address", [](KestrionLoginInfo* i) { i->address[0] = '\0'; }, 4},
        {"port 0", [](KestrionLoginInfo* i) { i->port = 0; }, 4},
        {"port above 65535", [](KestrionLoginInfo* i) { i->port = 70000; }, 4},
    };
    for (const auto& c : cases) {
        // Built afresh in each pass, so that one spoiled field does not carry over into the next
        // case.
        KestrionLoginInfo bad = LoginInfo(m_Emulator.CommandPort());
        c.spoil(&bad);
        // Port 70000 has to be judged at full width: cut to 16 bits it would become 4464 (70000 -
        // 65536), a port that looks valid.
        EXPECT_EQ(Kestrion_UserLogin(&handle, &bad), c.code) << c.what;
        EXPECT_EQ(ClientCount(), 0u) << c.what;
    }
    EXPECT_EQ(handle, 77u);
    // Holds only because no good login comes earlier in this test: the refusals above all happen
    // before a connection is opened.
    EXPECT_TRUE(m_Emulator.LogLines("CONNECT").empty());
    // Once the device is gone its port refuses: the connection fails with 14.
    m_Emulator.Stop();
    KestrionLoginInfo gone = LoginInfo(m_Emulator.CommandPort());
    EXPECT_EQ(Kestrion_UserLogin(&handle, &gone), 14u);
    EXPECT_EQ(ClientCount(), 0u);
}

TEST_F(LoginExports, LogoutOfASilentDeviceStillTearsDown)
{
    uint32_t handle = 77;
    ASSERT_EQ(Login(&handle), 0u);
    // Silence starts only after the login has succeeded, so it is the logout alone that goes
    // unanswered. It must still return 0, free the client and close the connection.
    ASSERT_TRUE(m_Emulator.Ok("silence on"));
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    EXPECT_EQ(ClientCount(), 0u);
    EXPECT_FALSE(m_Emulator.WaitForLine("CLOSE", 3000).empty());
}

TEST_F(LoginExports, PasswordNeverReachesTheLog)
{
    // Results are kept in variables and checked only after the capture has ended. An ASSERT in
    // between could leave the test with the capture still running, and failure messages printed to
    // stdout would land in the captured text.
    testing::internal::CaptureStdout();
    uint32_t handle = 77;
    uint32_t wrong = Login(&handle, "Wrong-Pass-Word-9");
    uint32_t right = Login(&handle);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    // A lost connection and the re-login with the kept password.
    bool back = false;
    if (client != nullptr) {
        m_Emulator.Ok("close");
        // Being online is not enough, since it also holds before the loss is noticed. Three
        // connections are needed (wrong login, right login, re-login), and with a flag request and
        // a login packet for each that makes at least 6 packets.
        back = WaitFor([&] { return m_Emulator.Received().size() >= 6 && client->CheckOnline() == 0 &&
                                    m_Emulator.LogLines("CONNECT").size() >= 3; },
                       10000);
    }
    uint32_t logout = Kestrion_UserLogout(handle);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(wrong, 22u);
    EXPECT_EQ(right, 0u);
    EXPECT_TRUE(back);
    EXPECT_EQ(logout, 0u);
    // Proves that the log was captured at all; on an empty text the searches for the passwords
    // would pass without showing anything.
    EXPECT_NE(out.find("Kestrion_UserLogin Begin"), std::string::npos);
    EXPECT_EQ(out.find(kPassword), std::string::npos);
    EXPECT_EQ(out.find("Wrong-Pass-Word-9"), std::string::npos);
    EXPECT_EQ(out.find("Secret-Pass-42"), std::string::npos);
}

namespace {

// The callback is a plain function and can capture nothing, so it reports through globals. The
// start value is no result the test expects, so a callback that never ran fails the check for 1.
std::atomic<uint32_t> g_logoutFromCallback{0xFFFFFFFFu};
std::atomic<uint32_t> g_callbackHandle{0};

void LogoutInsideCallback(uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    g_logoutFromCallback.store(Kestrion_UserLogout(handle));
    g_callbackHandle.store(handle);
}

} // namespace

TEST_F(LoginExports, LogoutFromInsideACallbackFailsFastAndKeepsTheLogin)
{
    uint32_t handle = 77;
    ASSERT_EQ(Login(&handle), 0u);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->EventSubscribe(3, &LogoutInsideCallback, 0), 0u);
    // Raised directly on the test's thread, and the globals are read right after it without
    // waiting: the callback has to run before this call returns. A logout that waited there for
    // the callback to end would wait for itself.
    EXPECT_EQ(client->EventCallBack(handle, 8, 0, 0, 0), 0u);
    EXPECT_EQ(g_logoutFromCallback.load(), 1u);
    EXPECT_EQ(g_callbackHandle.load(), handle);
    EXPECT_EQ(client->CheckOnline(), 0u);
    // The same logout succeeds outside the callback, so the refused one left the login fully
    // usable.
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
}

TEST_F(LoginExports, ConcurrentReportsOfOneLossQueueOneRecovery)
{
    uint32_t handle = 77;
    ASSERT_EQ(Login(&handle), 0u);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    // A device that answers nothing keeps every re-login failing, so the entry stays.
    ASSERT_TRUE(m_Emulator.Ok("silence on"));
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    ASSERT_EQ(client->GetCommandClient()->GetSession(&session), 0u);
    // All eight threads report the same session, fetched once beforehand, so they compete over a
    // single loss. They are joined before the state is read and before the locals they capture by
    // reference go away.
    std::vector<std::thread> reporters;
    for (int i = 0; i < 8; ++i)
        reporters.emplace_back([&] { client->SessionDisconnect(session); });
    for (std::thread& reporter : reporters)
        reporter.join();
    EXPECT_EQ(client->GetStatus(), 7u);
    EXPECT_NE(client->GetReconnectID(), 0u);
    auto& reconnect = static_cast<ZEP_ApplicationLayer::CReconnect&>(GetGlobalObject().GetReconnect());
    uint32_t queued = 0;
    ASSERT_EQ(reconnect.GetQueueLength(&queued), 0u);
    EXPECT_EQ(queued, 1u);
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    // Read at once, without polling: the logout must have taken the entry out of the queue by the
    // time it returns.
    ASSERT_EQ(reconnect.GetQueueLength(&queued), 0u);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(client->GetReconnectID(), 0u);
}

TEST_F(LoginExports, LogoutReleasesEveryMediaHandleAndConnectionTheClientOwned)
{
    uint32_t handle = 77;
    ASSERT_EQ(Login(&handle), 0u);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    ZEP_ApplicationLayer::CMediaResourceManager& table = GetGlobalObject().GetMediaResourceManager();
    std::vector<uint32_t> owned;
    for (int i = 0; i < 200; ++i) {
        ZEP_ApplicationLayer::tagMediaResource record = {};
        // Types run 1, 2, 3, 1 and so on (i = 4 gives 2), so the logout has to release handles of
        // each of the three kinds.
        record.dwType = 1 + static_cast<uint32_t>(i % 3);
        record.dwLoginHandle = handle;
        uint32_t media = 0xFFFFFFFFu;
        ASSERT_EQ(table.CreateMedia(&media, &record), 0u);
        // The table hands out the handle and the client records that it owns it. Both steps are
        // needed, as the logout is tested on what the client has recorded.
        ASSERT_EQ(client->AddMediaResource(static_cast<int32_t>(media), &record), 0u);
        owned.push_back(media);
    }
    EXPECT_GE(owned.back(), 128u); // handles past the first 128 are released as well
    uint32_t media = 99;
    for (uint32_t expected = 0; expected < 3; ++expected) {
        ASSERT_EQ(client->CreateMediaClient(&media), 0u);
        EXPECT_EQ(media, expected);
    }
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    // The next login on the slot starts with a free pool of media connections.
    ASSERT_EQ(Login(&handle), 0u);
    // The slot's client object is reused, so the media connection 0 below comes from the very pool
    // that had 0 to 2 taken, and not from a new one.
    ASSERT_EQ(ClientOf(handle), client);
    ASSERT_EQ(client->CreateMediaClient(&media), 0u);
    EXPECT_EQ(media, 0u);
    // The new login has created no media handles, so a record still found here would be one the
    // logout left behind.
    for (uint32_t media : owned) {
        ZEP_ApplicationLayer::tagMediaResource copy;
        EXPECT_NE(table.GetMediaResource(static_cast<int32_t>(media), &copy), 0u) << media;
    }
}
