// Sixty-four live streams of one login listed through the console, one line every 100 ms,
// and a library stop in the middle of such a listing, which ends its pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commandrpcserver.h"
#include "emulator/emulatorclient.h"
#include "globalobject.h"
#include "livemgr/livetests_support.h"

namespace {

// Works on the base fixture's logged-in device and only adds a count of received frames, because
// the listing is judged by how many lines have arrived so far.
class ConsoleManyStreams : public livetests::DeviceStreamFixture {
protected:
    size_t Lines(const std::string& id, const std::string& part)
    {
        size_t n = 0;
        for (const std::string& line : m_Emulator.LogLines("CONSOLE RECV id=" + id + " "))
            if (line.find(part) != std::string::npos)
                ++n;
        return n;
    }
};

} // namespace

TEST_F(ConsoleManyStreams, SixtyFourStreamLinesAndAStopDuringTheListing)
{
    std::vector<uint32_t> handles(64);
    // The streams fill slots 0 to 63, so the last line of the listing must name Stream:63.
    for (uint32_t& h : handles)
        ASSERT_EQ(0u, Open(&h, 1, false));
    const std::string port = std::to_string(GetGlobalObject().GetCommandRPCServer().GetPort());
    const std::string open = m_Emulator.Control("console open " + port);
    ASSERT_EQ(0u, open.find("OK id="));
    const std::string id = open.substr(6, open.find(' ', 6) - 6);
    const std::string login = std::to_string(m_dwLogin);
    ASSERT_EQ("OK sent=1", m_Emulator.Control("console send id=" + id + " cd CCmdClientManager"));
    ASSERT_EQ("OK sent=1", m_Emulator.Control("console send id=" + id + " GetClientRealStreamState " + login));
    // At 100 ms a line, 64 lines take about 6.4 s; 20 s leaves room for a slow machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Lines(id, "GetClientRealStreamState : ") < 64 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(64u, Lines(id, "GetClientRealStreamState : "));
    EXPECT_EQ(1u, Lines(id, " Stream:63 ch:1 "));

    // Again, and the library stops while the listing pauses between its lines.
    ASSERT_EQ("OK sent=1", m_Emulator.Control("console send id=" + id + " GetClientRealStreamState " + login));
    // About five lines are out by now, and some 59 are still to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, Kestrion_Stop());
    // Waiting out the rest would take nearly 6 s, so a stop within 4 s must have cut the listing
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4))
        << "the stop did not wait out the listing's pauses";
    // The log still holds the 64 lines of the first listing; a total below 128 means that the
    // second never finished.
    EXPECT_LT(Lines(id, "GetClientRealStreamState : "), 128u);
    // The fixture was set up with a started library, so one is left running for its teardown.
    ASSERT_EQ(0u, Kestrion_Start());
}
