// Many host threads send remote commands on one login at once while the device
// answers each after its own delay, so the answers come back shuffled: every call
// gets the answer to its own request.
#include <atomic>
#include <thread>

#include "commands/commands_support.h"

namespace commands_test {
namespace {

class CommandConcurrency : public CommandFixture {};

TEST_F(CommandConcurrency, SixteenThreadsEachGetTheirOwnAnswer)
{
    // The answer carries a value of the request back: "Result" the channel asked about,
    // "DataSize" the request's UserData.
    ASSERT_TRUE(m_Emulator.Ok("command 110 jitter=250 echo=Result echofrom=Channel"));
    ASSERT_TRUE(m_Emulator.Ok("command 114 jitter=250 echo=DataSize echofrom=UserData"));
    constexpr uint32_t kThreads = 16;
    constexpr uint32_t kCalls = 12;
    std::atomic<uint32_t> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kCalls; ++i) {
                const uint32_t tag = t * 1000 + i;
                uint32_t value = 0;
                const uint32_t r = (i % 2 == 0) ? Kestrion_DataExistCheck(m_dwLogin, tag, 1, 2, "2019-03", &value)
                                                : Kestrion_GetDataSize(m_dwLogin, 1, 1, 1, "a", "b", tag, &value);
                if (r != 0)
                    ++failed;
                else if (value != tag)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0u);
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(CommandLines().size(), kThreads * kCalls);
    // The answers did come back in another order than the requests.
    bool shuffled = false;
    uint32_t last = 0;
    for (const std::string& line : m_Emulator.LogLines("SEND ")) {
        if (line.find(" id=111 ") == std::string::npos && line.find(" id=115 ") == std::string::npos)
            continue;
        const uint32_t serial = static_cast<uint32_t>(std::stoul(kst_emu::LogField(line, "serial")));
        shuffled = shuffled || serial < last;
        last = serial;
    }
    EXPECT_TRUE(shuffled);
}

} // namespace
} // namespace commands_test
