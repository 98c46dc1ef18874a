// The registration exports' codes, apart from the other registration tests: the
// callback, once set, stays for the life of the process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "register/register_support.h"
#include "session/session_support.h"

using namespace register_test;

namespace {

// Runs first: no callback has been set in this process yet.
TEST_F(ListenerFixture, WithoutACallbackTheDeviceIsStillAnsweredAndANullCallbackKeepsTheEarlierOne)
{
    ASSERT_EQ(Kestrion_DeviceRegisterListenStart(0, m_wPort), 0u);
    EXPECT_EQ(Kestrion_DeviceRegisterCB(nullptr), 4u);
    Register("DeviceID=1");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 1; }, 5000));
    ASSERT_EQ(Kestrion_DeviceRegisterCB(&Recorder::Callback), 0u);
    EXPECT_EQ(Kestrion_DeviceRegisterCB(nullptr), 4u);
    Register("DeviceID=2");
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 5000)) << "the earlier callback stays";
    EXPECT_EQ(Recorder::Get().All()[0].info.DeviceID, 2u);
}

// The port is held by another listener: the start fails and leaves the listener
// stopped, so that a start on a free port succeeds at once.
TEST_F(ListenerFixture, AFailedStartCanBeRetried)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(m_wPort);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    const std::set<uint32_t> before = session_test::Threads();
    EXPECT_EQ(Kestrion_DeviceRegisterListenStart(0, m_wPort), 1u);
    EXPECT_EQ(session_test::Threads(), before) << "nothing left running";
    EXPECT_FALSE(GetGlobalObject().GetDeviceRegisterListener().IsStarted());
    EXPECT_EQ(Kestrion_DeviceRegisterListenStop(), 1u);
    ::close(holder);
    EXPECT_EQ(Kestrion_DeviceRegisterListenStart(0, m_wPort), 0u);
    // Only the low 16 bits of the port count.
    EXPECT_EQ(Kestrion_DeviceRegisterListenStop(), 0u);
    EXPECT_EQ(Kestrion_DeviceRegisterListenStart(0, 0x10000u | m_wPort), 0u);
    Register("DeviceID=3");
    ASSERT_TRUE(WaitFor([&] { return AnsweredWell(m_Emulator) == 1; }, 5000));
}

} // namespace
