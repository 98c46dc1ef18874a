// The decoder, platform access and stream push host forms through the exports and
// the emulated device: the documents a set leaves at the device against goldens
// written on TinyXML after the records' order tables, the device's read-only parts.
#include "cfgplatform/cfgplatform_support.h"
#include "config/config_support.h"

namespace cfgplatform_test {
namespace {

using config_test::ConfigFixture;
using config_test::LibraryLog;

class PlatformExports : public ConfigFixture {
protected:
    // The one element the device keeps under (read id, selector), compact.
    std::string Dumped(uint32_t getId, uint32_t selector)
    {
        std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(getId, selector);
        if (stored.size() != 1 || stored[0]->RootElement() == nullptr)
            return "(" + std::to_string(stored.size()) + " elements)";
        return Compact(*stored[0]->RootElement());
    }
};

// ---- decoders ----------------------------------------------------------------------------

// The values of channel c: number k of a block, small and distinct.
int32_t Dec(int c, int k)
{
    return (c % 2 == 0 ? 1 : -1) * (c * 40 + k);
}

// The channels, items and devices switched off in the decoder seed.
constexpr int kOffChannel = 7;    // decoder channel off
constexpr int kOffLine = 9;       // PTZ line of a channel that is on
constexpr int kOffElc = 3;        // electronic PTZ channel off
constexpr int kOffModule = 5;     // camera module of a channel that is on
constexpr int kOffDevice = 15;    // temperature device 15 of every channel
constexpr int kOffContent = 31;   // supplementary switches of the last channel

const char* const kLineAttrs[] = {"enable", "addr", "band", "proto", "watch", "delay", "ptztype", "ptzid"};
const char* const kModuleAttrs[] = {"DigitZoom",    "LowLum",    "BackLight", "AutoShutter", "WhiteBalance",
                                    "RedGain",      "BlueGain",  "Acutance",  "ExpMode",     "ShutterSpeed",
                                    "IrisSpeed",    "WideDyn",   "Filter3D",  "Mirror",      "Reverse",
                                    "InputFrequency", "LongRestrict", "NorthSet"};
const char* const kDeviceAttrs[] = {"WorkMode", "ManualSwitch", "OpenThreshold", "CloseThreshold"};
const char* const kContentAttrs[] = {"LowPowerConsumption", "ScreenWiper", "NightVision", "Demist"};

void SeedElc(KestrionCfgPtzElc* elc)
{
    elc->Valid = 1;
    for (int c = 0; c < 32; ++c) {
        KestrionCfgPtzElcChannel& ch = elc->PtzElcCh[c];
        ch.Valid = c == kOffElc ? 0 : 1;
        ch.CameraModule.Valid = c == kOffModule ? 0 : 1;
        int32_t* values = &ch.CameraModule.DigitZoom;
        for (int k = 0; k < 18; ++k)
            values[k] = Dec(c, 100 + k);
        KestrionCfgPtzElcTemperature& t = elc->PtzElcTemperature[c];
        t.Valid = 1;
        for (int d = 0; d < 16; ++d) {
            t.TemperatureDevice[d].Valid = d == kOffDevice ? 0 : 1;
            t.TemperatureDevice[d].WorkMode = Dec(c, d);
            t.TemperatureDevice[d].ManualSwitch = Dec(c, d + 1);
            t.TemperatureDevice[d].OpenThreshold = Dec(c, d + 2);
            t.TemperatureDevice[d].CloseThreshold = Dec(c, d + 3);
        }
    }
}

void SeedReplenish(KestrionCfgPtzReplenish* r)
{
    r->Valid = 1;
    for (int c = 0; c < 32; ++c) {
        r->Content1[c].Valid = c == kOffContent ? 0 : 1;
        r->Content1[c].LowPowerConsumption = Dec(c, 200);
        r->Content1[c].ScreenWiper = Dec(c, 201);
        r->Content1[c].NightVision = Dec(c, 202);
        r->Content1[c].Demist = Dec(c, 203);
    }
}

void SeedDecoder(KestrionCfgDecoder* dec)
{
    std::memset(dec, 0, sizeof *dec);
    dec->Valid = 1;
    for (int c = 0; c < 32; ++c) {
        KestrionCfgDecoderChannel& ch = dec->Decoder[c];
        ch.Valid = c == kOffChannel ? 0 : 1;
        std::snprintf(ch.PTZName, sizeof ch.PTZName, "line %d <&>", c);
        ch.qkptz.Valid = c == kOffLine ? 0 : 1;
        ch.qkptz.enable = c % 2;
        ch.qkptz.addr = static_cast<uint32_t>(c + 1);
        ch.qkptz.band = 2400u << (c % 4);
        ch.qkptz.proto = static_cast<uint32_t>(c % 5);
        ch.qkptz.watch = Dec(c, 4);
        ch.qkptz.delay = static_cast<uint32_t>(10 * c);
        ch.qkptz.ptztype = c % 3;
        ch.qkptz.ptzid = static_cast<uint32_t>(100 + c);
        std::memset(ch.qkptz.Reserved, 0x5A, sizeof ch.qkptz.Reserved);
    }
    SeedElc(&dec->PtzElc);
    SeedReplenish(&dec->PtzReplenish_1);
}

// The golden elements, from the same values and the records' attribute orders.
TiXmlElement* GoldenElc()
{
    TiXmlElement* elc = new TiXmlElement("PtzElc");
    TiXmlElement* chs = Add(elc, "PtzElcCh");
    for (int c = 0; c < 32; ++c) {
        TiXmlElement* ch = Add(chs, "PtzElcCh_" + std::to_string(c));
        if (c == kOffElc)
            continue;
        TiXmlElement* module = Add(ch, "PtzElcSony");
        for (int k = 0; k < 18 && c != kOffModule; ++k)
            Put(module, kModuleAttrs[k], Dec(c, 100 + k));
    }
    TiXmlElement* temps = Add(elc, "PtzElcTemperature");
    for (int c = 0; c < 32; ++c) {
        TiXmlElement* devices = Add(Add(temps, "PtzElcTemperature_" + std::to_string(c)), "TemperatureDevice");
        for (int d = 0; d < 16; ++d) {
            TiXmlElement* device = Add(devices, "TemperatureDevice_" + std::to_string(d));
            for (int k = 0; k < 4 && d != kOffDevice; ++k)
                Put(device, kDeviceAttrs[k], Dec(c, d + k));
        }
    }
    return elc;
}

TiXmlElement* GoldenReplenish()
{
    TiXmlElement* r = new TiXmlElement("PtzReplenish_1");
    TiXmlElement* items = Add(r, "Content1");
    for (int c = 0; c < 32; ++c) {
        TiXmlElement* item = Add(items, "Content1_" + std::to_string(c));
        for (int k = 0; k < 4 && c != kOffContent; ++k)
            Put(item, kContentAttrs[k], Dec(c, 200 + k));
    }
    return r;
}

TiXmlElement* GoldenDecoder()
{
    TiXmlElement* dec = new TiXmlElement("DecoderCfg");
    TiXmlElement* chs = Add(dec, "Decoder");
    for (int c = 0; c < 32; ++c) {
        TiXmlElement* ch = Add(chs, "Decoder_" + std::to_string(c));
        if (c == kOffChannel)
            continue;
        ch->SetAttribute("PTZName", ("line " + std::to_string(c) + " <&>").c_str());
        TiXmlElement* line = Add(ch, "qkptz");
        if (c == kOffLine)
            continue;
        const int64_t values[] = {c % 2, c + 1, 2400 << (c % 4), c % 5, Dec(c, 4), 10 * c, c % 3, 100 + c};
        for (int k = 0; k < 8; ++k)
            Put(line, kLineAttrs[k], values[k]);
    }
    dec->LinkEndChild(GoldenElc());
    dec->LinkEndChild(GoldenReplenish());
    return dec;
}

TEST_F(PlatformExports, ADecoderSetOfEverySelectorLeavesTheGoldenDocument)
{
    std::unique_ptr<KestrionCfgDecoder> dec(new KestrionCfgDecoder);
    SeedDecoder(dec.get());
    std::unique_ptr<TiXmlElement> wholeGolden(GoldenDecoder());
    std::unique_ptr<TiXmlElement> elcGolden(GoldenElc());
    std::unique_ptr<TiXmlElement> replenishGolden(GoldenReplenish());
    struct Case {
        uint32_t selector;
        const void* host;
        uint32_t size;
        const TiXmlElement* golden;
        size_t lines; // PTZ line log lines
    };
    const Case kCases[] = {
        {0xFFFFFFFFu, dec.get(), sizeof *dec, wholeGolden.get(), 31},
        {0x1, &dec->PtzElc, sizeof dec->PtzElc, elcGolden.get(), 0},
        {0x2, &dec->PtzReplenish_1, sizeof dec->PtzReplenish_1, replenishGolden.get(), 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.selector);
        LibraryLog::Get().Clear();
        ASSERT_EQ(SetV2(m_dwLogin, 116, k.selector, k.host, k.size), 0u);
        EXPECT_EQ(Dumped(115, k.selector), Compact(*k.golden));
        EXPECT_EQ(LibraryLog::Get().Count("ptz cfg valid = "), k.lines);
    }
}

} // namespace
} // namespace cfgplatform_test
