// A device that stays busy: the data-size queries ask again every 200 ms, 75 times,
// and the last answer decides: a value that comes with it is kept, a device still
// busy gives 2. (About 15 s each.)
#include "commands/commands_support.h"

namespace commands_test {
namespace {

class CommandBusy : public CommandFixture {};

TEST_F(CommandBusy, BusyForEverGivesTwoAfterSeventySixRequests)
{
    ASSERT_TRUE(m_Emulator.Ok("command 186 busy=always"));
    uint32_t size = 0xA5A5A5A5;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_GetMultiTypeDataSize(m_dwLogin, 1, 1, 1, "a", "b", 0, &size), 2u);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(CommandLines().size(), 76u);
    EXPECT_EQ(Received(186), 76u);
    EXPECT_GE(ms, 75 * 200);
}

TEST_F(CommandBusy, AValueOnTheLastRetryIsKept)
{
    ASSERT_TRUE(m_Emulator.Ok("command 114 busy=75 DataSize=123456"));
    uint32_t size = 0;
    EXPECT_EQ(Kestrion_GetDataSize(m_dwLogin, 1, 1, 1, "a", "b", 0, &size), 0u);
    EXPECT_EQ(size, 123456u);
    const std::vector<std::string> lines = CommandLines();
    ASSERT_EQ(lines.size(), 76u);
    EXPECT_NE(lines[74].find(" answer=busy "), std::string::npos);
    EXPECT_NE(lines[75].find(" answer=reply "), std::string::npos);
}

} // namespace
} // namespace commands_test
