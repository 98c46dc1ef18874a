// The image area through the exports and the emulated device: the recorder's whole
// image record written under its second name (a golden document, kept by the device
// as the whole record and read back so), and the day-and-night write that goes out
// whole whatever the host's valid words.
#include <cstdio>

#include "cfgimage/cfg_image_support.h"
#include "config/config_support.h"

namespace {

using config_test::ConfigFixture;
using config_test::LibraryLog;

class CfgImageDevice : public ConfigFixture {};

std::string ReadFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string();
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    fclose(file);
    return text;
}

// The host block the golden document of the recorder's image record was written from.
KestrionCfgRecorderImage GoldenRecorderImage()
{
    KestrionCfgRecorderImage host;
    std::memset(&host, 0, sizeof host);
    host.valid = 1;
    KestrionCfgImageSet& first = host.channel[0];
    first.valid = 1;
    first.basic = KestrionCfgImageBasic{1, 1, 2, 3, 4, 5, {0, 0, 0}};
    first.color = KestrionCfgImageColor{1, 1, 50, 60, 70, 80, 255, {0, 0}};
    first.exposure = KestrionCfgImageExposure{1, 2, {0, 0, 0}, -1, 4096};
    first.whiteBalance = KestrionCfgImageWhiteBalance{1, 1, 128, 200, 0};
    first.dayNight = KestrionCfgImageDayNight{1, 2, 6, 30, 0, 18, 45, 59, 0};
    KestrionCfgImageSet& second = host.channel[1];
    second.valid = 1;
    second.color = KestrionCfgImageColor{1, 0, 10, 20, 30, 40, 0, {0, 0}};
    second.exposure.gain = 77; // its part is off: not sent
    host.channel[5].color.bright = 99; // its channel is off: not sent
    KestrionCfgImageSet& last = host.channel[31];
    last.valid = 1;
    last.whiteBalance = KestrionCfgImageWhiteBalance{1, 3, 9, 10, 0};
    return host;
}

TEST_F(CfgImageDevice, TheRecordersImageUnderItsSecondNameIsTheWholeRecordForTheDevice)
{
    const KestrionCfgRecorderImage host = GoldenRecorderImage();
    ASSERT_EQ(SetV2(m_dwLogin, 150, 6, &host, sizeof host), 0u);
    const std::vector<std::string> lines = m_Emulator.LogLines("CONFIG ");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("key=149/-1 records=[Nvr_Isp]"), std::string::npos) << lines.back();

    std::string len;
    std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(149, 0xFFFFFFFF, &len);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(len, std::to_string(sizeof host));
    const std::string golden = ReadFile(std::string(KST_SOURCE_DIR_DEFAULT) + "/tests/cfgimage/golden/150_6.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(cfg_image_test::Compact(stored[0]->RootElement()), cfg_image_test::Compact(golden));

    // Read back as the whole record: what the host sent, a part it left off as 0 (its
    // element came back empty). A channel whose element came back without parts keeps
    // what this login's record last held: the value the host wrote.
    KestrionCfgRecorderImage want = host;
    want.channel[1].exposure.gain = 0;
    std::vector<uint8_t> back;
    uint32_t configLen = 0;
    ASSERT_EQ(GetV2(m_dwLogin, 149, 0xFFFFFFFF, &back, sizeof host, &configLen), 0u);
    EXPECT_EQ(configLen, sizeof host);
    EXPECT_EQ(std::memcmp(back.data(), &want, sizeof want), 0);

    // The second name is for writing only: a read with it is refused and copies nothing.
    LibraryLog::Get().Clear();
    ASSERT_TRUE(Device("config put 149 6 len=9 " + cfg_image_test::Compact(golden)));
    ASSERT_EQ(GetV2(m_dwLogin, 149, 6, &back, sizeof host, &configLen), 0u);
    EXPECT_EQ(configLen, 9u);
    for (uint8_t b : back)
        ASSERT_EQ(b, 0u);
    EXPECT_EQ(LibraryLog::Get().Count("Unprocessed IPC Configure assist command [6]\n"), 1u);
}

TEST_F(CfgImageDevice, TheRecordersDayAndNightGoesOutWholeAndComesBackSwitchedOn)
{
    KestrionCfgRecorderDayNight host;
    std::memset(&host, 0, sizeof host);
    for (uint32_t c = 0; c < 32; ++c) {
        KestrionCfgImageDayNight& part = host.channel[c];
        part.mode = static_cast<uint8_t>(c % 3);
        part.startHour = static_cast<uint8_t>(c);
        part.stopSec = static_cast<uint8_t>(255 - c);
    }
    ASSERT_EQ(SetV2(m_dwLogin, 150, 4, &host, sizeof host), 0u);
    std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(149, 4);
    ASSERT_EQ(stored.size(), 1u);
    const TiXmlElement* array = stored[0]->RootElement()->FirstChildElement("IpcDayNightChannel");
    ASSERT_NE(array, nullptr);
    uint32_t items = 0;
    for (const TiXmlElement* item = array->FirstChildElement(); item != nullptr; item = item->NextSiblingElement()) {
        EXPECT_EQ(cfg_image_test::Attr(item, "stop_sec"), std::to_string(255 - items));
        ++items;
    }
    EXPECT_EQ(items, 32u);

    // A read gives every valid word as the device's document makes it: all 1.
    KestrionCfgRecorderDayNight want = host;
    want.valid = 1;
    for (KestrionCfgImageDayNight& part : want.channel)
        part.valid = 1;
    std::vector<uint8_t> back;
    ASSERT_EQ(GetV2(m_dwLogin, 149, 4, &back, sizeof host), 0u);
    EXPECT_EQ(std::memcmp(back.data(), &want, sizeof want), 0);
}

} // namespace
