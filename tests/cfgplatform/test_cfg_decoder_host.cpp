// The decoder host forms (get 115, set 116) on documents alone: where the
// electronic PTZ and the supplementary switches land, the end of the temperature
// devices at the supplementary block and the PTZ line's reserved bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "cfgplatform/cfgplatform_support.h"

namespace cfgplatform_test {
namespace {

// The temperature devices of one item, device d with values from (base, d).
std::string Devices(int base)
{
    std::string text = "<TemperatureDevice>";
    for (int d = 0; d < 16; ++d)
        text += "<TemperatureDevice_" + std::to_string(d) + " WorkMode=\"" + std::to_string(base + d) +
                "\" ManualSwitch=\"" + std::to_string(d % 2) + "\" OpenThreshold=\"" + std::to_string(40 + d) +
                "\" CloseThreshold=\"" + std::to_string(-d) + "\" />";
    return text + "</TemperatureDevice>";
}

TEST(DecoderHost, TheTemperatureDevicesOfChannelZeroEndWhereChannelOneBegins)
{
    const std::string doc = "<PtzElc><PtzElcTemperature><PtzElcTemperature_0>" + Devices(100) +
                            "</PtzElcTemperature_0><PtzElcTemperature_1>" + Devices(200) +
                            "</PtzElcTemperature_1></PtzElcTemperature></PtzElc>";
    const std::vector<uint8_t> host = GetInto(115, 0x1, doc, 0xA5);
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(WordAt(host, 0), 1u);
    EXPECT_EQ(WordAt(host, 2564), 1u); // channel 0's temperature item
    for (uint32_t d = 0; d < 16; ++d) {
        SCOPED_TRACE(d);
        const size_t at = 2568 + 20 * d;
        EXPECT_EQ(WordAt(host, at), 1u);
        EXPECT_EQ(WordAt(host, at + 4), 100 + d);
        EXPECT_EQ(WordAt(host, at + 8), d % 2);
        EXPECT_EQ(WordAt(host, at + 12), 40 + d);
        EXPECT_EQ(static_cast<int32_t>(WordAt(host, at + 16)), -static_cast<int32_t>(d));
    }
    // Channel 0's temperature devices end where the form puts channel 1's item.
    EXPECT_EQ(offsetof(KestrionCfgPtzElc, PtzElcTemperature[1]), 2888u);
    EXPECT_EQ(WordAt(host, 2888), 1u); // channel 1's item starts with its valid word
    EXPECT_EQ(WordAt(host, 2888 + 4 + 4), 200u);
    // The electronic PTZ channels lie at 4 + 80 c and were not in the reply: valid 0.
    EXPECT_EQ(WordAt(host, 4), 0u);
    EXPECT_EQ(WordAt(host, 4 + 80 * 31), 0u);
    // The form ends at 12932; the translation writes nothing after it.
    EXPECT_TRUE(All(host, sizeof(KestrionCfgPtzElc), 64, 0xA5));
}

TEST(DecoderHost, TheLastChannelsDevicesEndAtTheSupplementaryBlock)
{
    const std::string doc = "<DecoderCfg><Decoder /><PtzElc><PtzElcTemperature><PtzElcTemperature_31>" +
                            Devices(300) +
                            "</PtzElcTemperature_31></PtzElcTemperature></PtzElc><PtzReplenish_1><Content1>"
                            "<Content1_0 LowPowerConsumption=\"1\" ScreenWiper=\"2\" NightVision=\"3\" Demist=\"4\" />"
                            "<Content1_31 LowPowerConsumption=\"5\" ScreenWiper=\"6\" NightVision=\"7\" Demist=\"8\" />"
                            "</Content1></PtzReplenish_1></DecoderCfg>";
    const std::vector<uint8_t> host = GetInto(115, 0xFFFFFFFFu, doc, 0xA5);
    ASSERT_FALSE(host.empty());
    const size_t item31 = 11012 + 2564 + 324 * 31;
    EXPECT_EQ(WordAt(host, item31), 1u);
    EXPECT_EQ(WordAt(host, item31 + 4 + 20 * 15 + 4), 315u); // device 15's WorkMode
    // The last item's devices end where the form puts the supplementary block.
    EXPECT_EQ(offsetof(KestrionCfgDecoder, PtzReplenish_1), item31 + 4 + 20 * 16);
    EXPECT_EQ(offsetof(KestrionCfgDecoder, PtzReplenish_1), 23944u);
    EXPECT_EQ(WordAt(host, 23944), 1u); // the supplementary block's valid word
    const uint32_t first[] = {1, 1, 2, 3, 4};
    const uint32_t last[] = {1, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(host.data() + 23948, first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(host.data() + 23948 + 20 * 31, last, sizeof last), 0);
    EXPECT_EQ(sizeof(KestrionCfgDecoder), 24588u) << "nothing of the form lies after the supplementary block";
    EXPECT_TRUE(All(host, 24588, 64, 0xA5));
}

TEST(DecoderHost, ThePTZLinesReservedBytesAreCarriedButNeverSent)
{
    std::unique_ptr<KestrionCfgDecoder> decoder(new KestrionCfgDecoder);
    std::memset(decoder.get(), 0, sizeof *decoder);
    decoder->Valid = 1;
    for (int c = 0; c < 32; ++c) {
        decoder->Decoder[c].Valid = 1;
        decoder->Decoder[c].qkptz.Valid = 1;
        std::memset(decoder->Decoder[c].qkptz.Reserved, 'R', sizeof decoder->Decoder[c].qkptz.Reserved);
    }
    const std::string records = SetRecords(116, 0xFFFFFFFFu, decoder.get(), sizeof *decoder);
    EXPECT_EQ(records.find("RRRR"), std::string::npos);
    // A reply of the same document reads every reserved byte as 0.
    const std::vector<uint8_t> host = GetInto(115, 0xFFFFFFFFu, records, 0xA5);
    const KestrionCfgDecoder* back = reinterpret_cast<const KestrionCfgDecoder*>(host.data());
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(back->Decoder[c].qkptz.Valid, 1u);
        EXPECT_TRUE(All(host, offsetof(KestrionCfgDecoder, Decoder) + sizeof(KestrionCfgDecoderChannel) * c +
                                  offsetof(KestrionCfgDecoderChannel, qkptz) + offsetof(KestrionCfgPTZLine, Reserved),
                        256, 0))
            << c;
    }
}

} // namespace
} // namespace cfgplatform_test
