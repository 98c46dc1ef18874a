// The registration listener at its capacity: 512 devices held at once, the next
// closed, and a freed slot serving the next device.
#include "register/register_support.h"

using namespace register_test;

namespace {

class Capacity : public StartedListenerFixture {};

// 512 connections are held; the next is closed at once, and the listener goes on.
TEST_F(Capacity, FiveHundredTwelveDevicesAreHeldAndTheNextIsClosed)
{
    // In steps, each within the device's own bound on one control line.
    for (uint32_t step = 1; step <= 8; ++step) {
        Register("count=64");
        ASSERT_TRUE(WaitFor([&] { return Recorder::Get().Size() == 64 * step; }, 60000)) << Recorder::Get().Size();
    }
    ASSERT_TRUE(WaitFor([] { return SessionNumber() == 512; }, 5000));
    Register("DeviceID=513");
    ASSERT_NE(m_Emulator.WaitForLine("CLOSE conn=513", 5000), "") << "no slot: closed";
    EXPECT_EQ(Recorder::Get().Size(), 512u);
    ASSERT_TRUE(m_Emulator.Ok("close conn=7"));
    ASSERT_TRUE(WaitFor([] { return SessionNumber() == 511; }, 5000));
    Register("DeviceID=514");
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 513; }, 5000));
    EXPECT_EQ(Recorder::Get().All().back().info.DeviceID, 514u);
}

} // namespace
