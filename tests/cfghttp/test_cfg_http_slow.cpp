// A web server that accepts the request and never answers: the fetch gives up on its
// own (no data for the low-speed time) instead of holding the host's thread.
#include <chrono>

#include "cfghttp/cfghttp_support.h"

namespace cfghttp_test {
namespace {

TEST_F(HttpFixture, SilentServerGives29)
{
    ASSERT_TRUE(m_Emu.Ok("http silent /Config.html")) << m_Emu.LastError();
    tagHttpDeviceConfig config;
    std::memset(&config, 0xA5, sizeof config);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_GetDeviceConfigFromHttp(Host().c_str(), &config), 29u);
    const auto took = std::chrono::steady_clock::now() - start;
    // A bound against a hang, far above the fetch's own limit.
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_EQ(m_Emu.LogLines("HTTP SILENT").size(), 1u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&config)[0], 0xA5);
}

} // namespace
} // namespace cfghttp_test
