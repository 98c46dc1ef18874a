// The registration listener through its exports against the emulated device acting as
// registering devices: the connection's address handed on, every registration answered
// with the UTC time, connections kept, freed, capped and closed when idle, the calls a
// callback may not make, and a library stop that leaves nothing behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "commandsession.h"
#include "deviceregisterlistener.h"
#include "races/watched.h"
#include "register/register_support.h"
#include "session/session_support.h"

using namespace register_test;

namespace {

class Listener : public StartedListenerFixture {};

// A TCP connect to 127.0.0.1:port: the socket, or -1 (closed) when it is refused.
int ConnectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a TCP connect to 127.0.0.1:port is refused.
bool Refused(uint16_t port)
{
    const int fd = ConnectLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return fd < 0;
}

TEST_F(Listener, DevicesArriveWithTheAddressTheyConnectedFromAndAreAnsweredWithTheUtcTime)
{
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (uint32_t i = 0; i < 3; ++i)
        // The last one connects to another local address: the port is every address's.
        Register(std::string(i == 2 ? "host=127.0.0.4 " : "") + "from=" + sources[i] + " DeviceIP=10.0.0.9 DeviceID=" + std::to_string(700 + i) +
                 " DeviceMAC=AA:BB:CC:DD:EE:0" + std::to_string(i) + " DeviceCmdPort=9000 HTTPPort=8080" +
                 " DeviceType=4 DeviceVersion=V2.3.4-build.1234 DeviceMaxConnect=-1");
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 3; }, 5000)) << Recorder::Get().Size();
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 3; }, 5000));
    EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty());

    std::set<std::string> addresses;
    for (const Registration& seen : Recorder::Get().All()) {
        const KestrionDeviceRegisterInfo& info = seen.info;
        ASSERT_GE(info.DeviceID, 700u);
        ASSERT_LE(info.DeviceID, 702u);
        const uint32_t i = info.DeviceID - 700;
        EXPECT_STREQ(info.DeviceIP, sources[i]) << "the connection's address, not the one it states";
        addresses.insert(info.DeviceIP);
        EXPECT_EQ(std::string(info.DeviceMAC), "AA:BB:CC:DD:EE:0" + std::to_string(i));
        EXPECT_EQ(info.DeviceCmdPort, 9000u);
        EXPECT_EQ(info.HTTPPort, 8080u);
        EXPECT_EQ(info.DeviceType, 4u);
        EXPECT_STREQ(info.DeviceVersion, "V2.3.4-build.1234");
        EXPECT_EQ(info.DeviceMaxConnect, 0xFFFFFFFFu);
        EXPECT_NE(seen.thread, std::this_thread::get_id()) << "on the connection's own thread";
    }
    EXPECT_EQ(addresses.size(), 3u);
    // The connections stay open after the answer.
    EXPECT_EQ(SessionNumber(), 3u);
    EXPECT_TRUE(m_Emulator.LogLines("CLOSE").empty());
}

// What a device sends is cut to its field and handed on with its terminator; what it
// leaves out reads as 0 or "".
TEST_F(Listener, TextsAreCutToTheirFieldsAndMissingAttributesReadAsZero)
{
    Register("DeviceID=5 DeviceMAC=" + std::string(40, 'm') + " DeviceVersion=" + std::string(40, 'v'));
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 5000));
    Register("bare=1");
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 2; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 2; }, 5000));

    const std::vector<Registration> seen = Recorder::Get().All();
    const KestrionDeviceRegisterInfo& cut = seen[0].info;
    EXPECT_EQ(cut.DeviceID, 5u);
    EXPECT_EQ(std::string(cut.DeviceMAC), std::string(17, 'm'));
    EXPECT_EQ(std::string(cut.DeviceVersion), std::string(19, 'v'));
    const KestrionDeviceRegisterInfo& bare = seen[1].info;
    EXPECT_STREQ(bare.DeviceIP, "127.0.0.1");
    EXPECT_EQ(bare.DeviceID, 0u);
    EXPECT_EQ(bare.DeviceCmdPort, 0u);
    EXPECT_EQ(bare.HTTPPort, 0u);
    EXPECT_EQ(bare.DeviceType, 0u);
    EXPECT_EQ(bare.DeviceMaxConnect, 0u);
    EXPECT_STREQ(bare.DeviceMAC, "");
    EXPECT_STREQ(bare.DeviceVersion, "");
}

TEST_F(Listener, TwoRegistrationsOnOneConnectionGiveTwoCallsAndTwoAnswers)
{
    Register("repeat=2 DeviceID=42");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 2; }, 5000));
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 2; }, 2000));
    for (const Registration& seen : Recorder::Get().All())
        EXPECT_EQ(seen.info.DeviceID, 42u);
    EXPECT_EQ(SessionNumber(), 1u);
}

TEST_F(Listener, AClosedConnectionIsFreedAndTheListenerRestartsOnAnotherPort)
{
    Register("count=3");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 3; }, 5000));
    EXPECT_EQ(SessionNumber(), 3u);
    ASSERT_TRUE(m_Emulator.Ok("close conn=2"));
    ASSERT_TRUE(WaitFor([] { return SessionNumber() == 2; }, 3000)) << "freed by the destroyer";

    EXPECT_EQ(Kestrion_DeviceRegisterListenStart(0, m_wPort), 1u) << "already listening";
    EXPECT_EQ(Kestrion_DeviceRegisterListenStop(), 0u);
    EXPECT_EQ(SessionNumber(), 0u) << "the stop closes every connection";
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.LogLines("CLOSE").size() == 3; }, 3000));
    EXPECT_TRUE(Refused(m_wPort));
    EXPECT_EQ(Kestrion_DeviceRegisterListenStop(), 1u) << "not listening";

    const uint16_t other = FreePort(m_wPort);
    ASSERT_NE(other, 0);
    ASSERT_EQ(Kestrion_DeviceRegisterListenStart(0, other), 0u);
    m_wPort = other;
    Register("DeviceID=9");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 4; }, 5000));
}

TEST_F(Listener, ASilentConnectionIsClosedAfterTheMediaTimeoutAndARegisteredOneStays)
{
    ASSERT_EQ(Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 800), 0u);
    Register("DeviceID=1");
    const auto start = std::chrono::steady_clock::now();
    Register("silent=1");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 1; }, 5000));
    ASSERT_NE(m_Emulator.WaitForLine("CLOSE conn=2", 5000), "");
    EXPECT_GE(session_test::MsSince(start), 700) << "not before its time";
    ASSERT_TRUE(WaitFor([] { return SessionNumber() == 1; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(SessionNumber(), 1u) << "a device that registered is kept";
    EXPECT_TRUE(m_Emulator.LogLines("CLOSE conn=1").empty());
}

// A registration that arrives on a login's command connection is served the same way.
namespace {

// Hands each session to the listener only once it has given its connection up: the order
// a peer that sends a bad header and leaves at once can bring about, since the accept
// starts the session before it hands it over.
class ConnectAfterTheLoss : public ZEP_NWCommunicationEngine::ICommandServerAction {
public:
    uint32_t SessionConnect(uint32_t dwIndex, ZEP_NWCommunicationEngine::ICommandSession* pSession) override
    {
        auto* session = dynamic_cast<ZEP_NWCommunicationEngine::CCommandSession*>(pSession);
        EXPECT_TRUE(WaitFor([&] { return session != nullptr && session->IsConnectionLost(); }, 3000));
        return GetGlobalObject().GetDeviceRegisterListener().SessionConnect(dwIndex, pSession);
    }
};

// True when the peer closes the connection within the time.
bool PeerCloses(int fd, int ms)
{
    return WaitFor(
        [&] {
            char sink[256];
            return ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0;
        },
        static_cast<uint32_t>(ms));
}

} // namespace

TEST_F(Listener, AConnectionLostBeforeTheListenerOwnsItsSessionIsClosedAndFreed)
{
    // The media time-out stays at 30 s: the idle watch does not close it in time.
    auto& listener = GetGlobalObject().GetDeviceRegisterListener();
    ConnectAfterTheLoss late;
    listener.GetCommandServer().SetAction(&late);
    struct Restore {
        ZEP_NWDeviceRegister::DeviceRegisterListener& owner;
        ~Restore() { owner.GetCommandServer().SetAction(&owner); }
    } restore{listener};
    const int fd = ConnectLoopback(m_wPort);
    ASSERT_GE(fd, 0);
    const std::string bad(36, '\xFF');
    ASSERT_EQ(::send(fd, bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(PeerCloses(fd, 3000));
    EXPECT_TRUE(WaitFor([] { return SessionNumber() == 0; }, 3000)) << "the slot is freed";
    ::close(fd);
}

TEST_F(Listener, ARegistrationOnALoginsConnectionIsServedAlike)
{
    kst_emu::Emulator device;
    ASSERT_TRUE(device.Start({"--user", std::string(client_test::kUser) + ":" + client_test::kPassword}))
        << device.LastError();
    KestrionLoginInfo info = client_test::LoginInfo(device.CommandPort());
    uint32_t login = 0xFFFFFFFFu;
    ASSERT_EQ(Kestrion_UserLogin(&login, &info), 0u);
    ASSERT_TRUE(device.Ok("send conn=1 id=80 DeviceID=55 DeviceIP=10.0.0.9"));
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 5000));
    EXPECT_EQ(Recorder::Get().All()[0].info.DeviceID, 55u);
    EXPECT_STREQ(Recorder::Get().All()[0].info.DeviceIP, "127.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(device) == 1; }, 5000));
    EXPECT_EQ(SessionNumber(), 0u) << "no registration connection of the listener";
    EXPECT_EQ(Kestrion_UserLogout(login), 0u);
    device.Stop();
}

TEST_F(Listener, InsideTheCallbackTheListenerStopAndTheLibraryStopGiveOne)
{
    std::atomic<uint32_t> listenStop{0xFFu}, libraryStop{0xFFu};
    Recorder::Get().SetAction([&] {
        listenStop.store(Kestrion_DeviceRegisterListenStop());
        libraryStop.store(Kestrion_Stop());
    });
    Register("DeviceID=8");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 1; }, 5000)) << "answered after the callback";
    EXPECT_EQ(listenStop.load(), 1u);
    EXPECT_EQ(libraryStop.load(), 1u);
    EXPECT_TRUE(GetGlobalObject().GetDeviceRegisterListener().IsStarted());
}

// A call from inside the callback while another thread stops the listener: the stop has
// closed the port and waits for this session's thread, so every call that would wait for
// the stop's lock answers at once.
TEST_F(Listener, InsideTheCallbackWhileAnotherThreadStopsTheListener)
{
    struct Case {
        const char* what;
        uint32_t (*call)(uint16_t port);
        uint32_t want;
    };
    const Case cases[] = {
        {"Kestrion_DeviceRegisterListenStart", [](uint16_t port) { return Kestrion_DeviceRegisterListenStart(0, port); }, 1},
        {"Kestrion_DeviceRegisterListenStop", [](uint16_t) { return Kestrion_DeviceRegisterListenStop(); }, 1},
        {"Kestrion_Stop", [](uint16_t) { return Kestrion_Stop(); }, 1},
    };
    for (const Case& c : cases) {
        std::atomic<bool> inside{false};
        std::atomic<uint32_t> result{0xFFu};
        const uint16_t port = m_wPort;
        Recorder::Get().SetAction([&, port] {
            inside.store(true);
            // The stop closes the port first, then waits for the sessions.
            if (!WaitFor([&] { return Refused(port); }, 5000))
                return;
            result.store(c.call(port));
        });
        Register("DeviceID=9");
        ASSERT_TRUE(WaitFor([&] { return inside.load(); }, 5000)) << c.what;
        EXPECT_EQ(racetest::Watched("Kestrion_DeviceRegisterListenStop", [] { return Kestrion_DeviceRegisterListenStop(); }),
                  0u)
            << c.what;
        EXPECT_EQ(result.load(), c.want) << c.what;
        Recorder::Get().SetAction(nullptr);
        m_wPort = FreePort(m_wPort);
        ASSERT_EQ(Kestrion_DeviceRegisterListenStart(0, m_wPort), 0u) << c.what;
    }
}

TEST_F(Listener, TheLibraryStopClosesThePortAndLeavesNoThread)
{
    Register("count=3");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 3; }, 5000));
    ASSERT_EQ(Kestrion_Stop(), 0u);
    EXPECT_FALSE(GetGlobalObject().GetDeviceRegisterListener().IsStarted());
    EXPECT_EQ(SessionNumber(), 0u);
    EXPECT_TRUE(Refused(m_wPort));
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.LogLines("CLOSE").size() == 3; }, 3000));

    // A full cycle, listening included, ends with the threads it began with.
    const std::set<uint32_t> before = session_test::Threads();
    ASSERT_EQ(Kestrion_Start(), 0u);
    ASSERT_EQ(Kestrion_DeviceRegisterListenStart(0, m_wPort), 0u);
    Register("count=2");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 5; }, 5000));
    ASSERT_EQ(Kestrion_Stop(), 0u);
    EXPECT_TRUE(WaitFor([&] { return session_test::Threads() == before; }, 2000));
    EXPECT_TRUE(Refused(m_wPort));
}

} // namespace
