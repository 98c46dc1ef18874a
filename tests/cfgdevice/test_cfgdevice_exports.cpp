// The device area through the exports and the emulated device: the feature block
// out and back with its length, its largest set, and a device configuration whose
// name and clock travel whole.
#include <cstring>
#include <string>
#include <vector>

#include "config/config_support.h"

namespace config_test {
namespace {

class DeviceExports : public ConfigFixture {};

std::vector<uint8_t> Block(size_t size)
{
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return block;
}

TEST_F(DeviceExports, TheFeatureBlockGoesOutAsBase64AndComesBackWithItsLength)
{
    ASSERT_EQ(SetV2(m_dwLogin, 201, 7, "abc", 3), 0u);
    std::string len;
    const auto stored = Stored(200, 7, &len);
    ASSERT_EQ(stored.size(), 1u);
    const TiXmlElement* feature = stored[0]->RootElement()->FirstChildElement("AppFeature");
    ASSERT_NE(feature, nullptr);
    EXPECT_STREQ(feature->Attribute("AppFeature"), "YWJj");
    EXPECT_EQ(len, "3");

    std::vector<uint8_t> back;
    uint32_t configLen = 0;
    ASSERT_EQ(GetV2(m_dwLogin, 200, 7, &back, 16, &configLen), 0u);
    EXPECT_EQ(configLen, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), 4), std::string("abc\0", 4));

    // 300 KB, its text broken into lines, out and back byte for byte.
    const std::vector<uint8_t> block = Block(300 * 1024);
    ASSERT_EQ(SetV2(m_dwLogin, 201, 0, block.data(), static_cast<uint32_t>(block.size())), 0u);
    ASSERT_EQ(GetV2(m_dwLogin, 200, 0, &back, static_cast<uint32_t>(block.size()), &configLen), 0u);
    EXPECT_EQ(configLen, block.size());
    EXPECT_EQ(back, block);
}

std::string Fnv64(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : bytes)
        h = (h ^ c) * 1099511628211ull;
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The device decodes the block's text on its own, its line breaks skipped, to the
// very bytes the host gave; the text it keeps is the text sent.
TEST_F(DeviceExports, TheDeviceDecodesTheFeatureTextToTheHostsBytes)
{
    for (size_t size : {size_t(1), size_t(57), size_t(58), size_t(300 * 1024)}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> block = Block(size);
        const size_t before = m_Emulator.LogLines("APPFEATURE").size();
        ASSERT_EQ(SetV2(m_dwLogin, 201, 0, block.data(), static_cast<uint32_t>(block.size())), 0u);
        const auto lines = m_Emulator.LogLines("APPFEATURE");
        ASSERT_EQ(lines.size(), before + 1);
        const auto stored = Stored(200, 0);
        ASSERT_EQ(stored.size(), 1u);
        const TiXmlElement* feature = stored[0]->RootElement()->FirstChildElement("AppFeature");
        ASSERT_NE(feature, nullptr);
        const std::string text = feature->Attribute("AppFeature");
        // Past 57 bytes the text runs over 76 characters and carries a line break.
        if (size > 57)
            EXPECT_LT(text.find('\n'), text.size() - 1) << text.substr(0, 100);
        EXPECT_NE(lines.back().find("text=" + std::to_string(text.size()) + " bytes=" + std::to_string(size) +
                                    " fnv=" + Fnv64(block)),
                  std::string::npos)
            << lines.back();
    }
}

// The block's text must fit one request: a set just under the limit goes, one byte
// more is refused with 1 and nothing reaches the device.
TEST_F(DeviceExports, TheLargestFeatureSetFitsOneRequest)
{
    const std::vector<uint8_t> block = Block(0x80000);
    uint32_t low = 300 * 1024, high = 0x80000; // low goes, high does not
    ASSERT_EQ(SetV2(m_dwLogin, 201, 0, block.data(), low), 0u);
    ASSERT_EQ(SetV2(m_dwLogin, 201, 0, block.data(), high), 1u);
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (SetV2(m_dwLogin, 201, 0, block.data(), mid) == 0)
            low = mid;
        else
            high = mid;
    }
    printf("largest feature block one set carries: %u bytes\n", low);
    EXPECT_EQ(low, static_cast<uint32_t>(KESTRION_CFG_APP_FEATURE_SET_MAX)); // as kestrion.h states it
    ASSERT_EQ(SetV2(m_dwLogin, 201, 3, block.data(), low), 0u);
    ASSERT_TRUE(Device("config clear"));
    EXPECT_EQ(SetV2(m_dwLogin, 201, 3, block.data(), low + 1), 1u);
    std::vector<std::string> data;
    const std::string answer = m_Emulator.Control("config dump 200 3", &data);
    EXPECT_NE(answer.compare(0, 2, "OK"), 0) << answer; // nothing was stored
}

} // namespace
} // namespace config_test
