// The decoder, platform access and stream push host forms through the exports and
// the emulated device: the documents a set leaves at the device against goldens
// written on TinyXML after the records' order tables, the device's read-only parts.
#include "cfgplatform/cfgplatform_support.h"
#include "config/config_support.h"

namespace cfgplatform_test {
namespace {

using config_test::ConfigFixture;
using config_test::LibraryLog;

// Adds to the shared fixture a way to read back what a set left at the device. The tests set
// through one id and dump through the matching read id: 116 then 115, 136 then 135, 188 then 187.
class PlatformExports : public ConfigFixture {
protected:
    // The one element the device keeps under (read id, selector), compact.
    std::string Dumped(uint32_t getId, uint32_t selector)
    {
        std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(getId, selector);
        // Anything but exactly one stored element gives text such as "(0 elements)". No golden
        // looks like that, so the comparison fails with the count in its message instead of
        // crashing on an empty vector or a missing root.
        if (stored.size() != 1 || stored[0]->RootElement() == nullptr)
            return "(" + std::to_string(stored.size()) + " elements)";
        return Compact(*stored[0]->RootElement());
    }
};

// ---- decoders ----------------------------------------------------------------------------

// The values of channel c: number k of a block, small and distinct.
int32_t Dec(int c, int k)
{
    // Even channels give positive values and odd ones negative, so signed fields are tested both
    // ways: Dec(2, 100) is 180 and Dec(3, 4) is -124. Channels of the same sign lie at least 80
    // apart, so keep the k range of a block narrower than that or two channels could share a
    // value.
    return (c % 2 == 0 ? 1 : -1) * (c * 40 + k);
}

// The channels, items and devices switched off in the decoder seed.
constexpr int kOffChannel = 7;    // decoder channel off
// Must differ from kOffChannel. A channel that is off is sent as an empty element with no qkptz
// child at all, while this one keeps its PTZName and holds an empty qkptz.
constexpr int kOffLine = 9;       // PTZ line of a channel that is on
constexpr int kOffElc = 3;        // electronic PTZ channel off
constexpr int kOffModule = 5;     // camera module of a channel that is on
constexpr int kOffDevice = 15;    // temperature device 15 of every channel
constexpr int kOffContent = 31;   // supplementary switches of the last channel

// The order is that of the attributes in the sent element and also that of the values array in
// GoldenDecoder. Documents are compared as text, so a swapped pair fails the test even when the
// values are right.
const char* const kLineAttrs[] = {"enable", "addr", "band", "proto", "watch", "delay", "ptztype", "ptzid"};
// Entry k names the k-th field counted from DigitZoom in the camera module, because SeedElc fills
// those fields by position. A new field needs a name at the same place here and a higher loop
// bound in both SeedElc and GoldenElc.
const char* const kModuleAttrs[] = {"DigitZoom",    "LowLum",    "BackLight", "AutoShutter", "WhiteBalance",
                                    "RedGain",      "BlueGain",  "Acutance",  "ExpMode",     "ShutterSpeed",
                                    "IrisSpeed",    "WideDyn",   "Filter3D",  "Mirror",      "Reverse",
                                    "InputFrequency", "LongRestrict", "NorthSet"};
const char* const kDeviceAttrs[] = {"WorkMode", "ManualSwitch", "OpenThreshold", "CloseThreshold"};
const char* const kContentAttrs[] = {"LowPowerConsumption", "ScreenWiper", "NightVision", "Demist"};

// Parts that are off get values as well, so a set that ignored a valid flag would send attributes
// the golden lacks. Nothing is cleared here; SeedDecoder has zeroed the whole block before the
// call.
void SeedElc(KestrionCfgPtzElc* elc)
{
    elc->Valid = 1;
    for (int c = 0; c < 32; ++c) {
        KestrionCfgPtzElcChannel& ch = elc->PtzElcCh[c];
        ch.Valid = c == kOffElc ? 0 : 1;
        ch.CameraModule.Valid = c == kOffModule ? 0 : 1;
        // Walks the module's fields as one array, which holds only while the 18 members from
        // DigitZoom on are adjacent and all int32_t.
        int32_t* values = &ch.CameraModule.DigitZoom;
        for (int k = 0; k < 18; ++k)
            values[k] = Dec(c, 100 + k);
        KestrionCfgPtzElcTemperature& t = elc->PtzElcTemperature[c];
        // The temperature items stay on for all 32 channels, kOffElc included: they form their own
        // array, and an electronic PTZ channel that is off must not take its temperature item with
        // it.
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

// Builds the host block that the golden builders mirror. Both sides repeat the same formulas by
// hand, so a changed value here needs the same change in GoldenDecoder, GoldenElc or
// GoldenReplenish.
void SeedDecoder(KestrionCfgDecoder* dec)
{
    std::memset(dec, 0, sizeof *dec);
    dec->Valid = 1;
    for (int c = 0; c < 32; ++c) {
        KestrionCfgDecoderChannel& ch = dec->Decoder[c];
        ch.Valid = c == kOffChannel ? 0 : 1;
        // The name holds characters that XML must escape, so the set has to encode them. The
        // golden stores the same raw text and leaves the escaping to TinyXML.
        std::snprintf(ch.PTZName, sizeof ch.PTZName, "line %d <&>", c);
        ch.qkptz.Valid = c == kOffLine ? 0 : 1;
        ch.qkptz.enable = c % 2;
        ch.qkptz.addr = static_cast<uint32_t>(c + 1);
        // Cycles through 2400, 4800, 9600 and 19200.
        ch.qkptz.band = 2400u << (c % 4);
        ch.qkptz.proto = static_cast<uint32_t>(c % 5);
        ch.qkptz.watch = Dec(c, 4);
        ch.qkptz.delay = static_cast<uint32_t>(10 * c);
        ch.qkptz.ptztype = c % 3;
        ch.qkptz.ptzid = static_cast<uint32_t>(100 + c);
        // No golden attribute stands for these bytes, so the text comparison fails if a set ever
        // sends them.
        std::memset(ch.qkptz.Reserved, 0x5A, sizeof ch.qkptz.Reserved);
    }
    SeedElc(&dec->PtzElc);
    SeedReplenish(&dec->PtzReplenish_1);
}

// The golden elements, from the same values and the records' attribute orders.
TiXmlElement* GoldenElc()
{
    // The caller owns the returned tree. The test holds it in a unique_ptr, while GoldenDecoder
    // links it under its own root, which then deletes it.
    TiXmlElement* elc = new TiXmlElement("PtzElc");
    TiXmlElement* chs = Add(elc, "PtzElcCh");
    for (int c = 0; c < 32; ++c) {
        // The element is added before the check, because a channel that is off still appears, as
        // an empty PtzElcCh_3, and keeps its place among the 32.
        TiXmlElement* ch = Add(chs, "PtzElcCh_" + std::to_string(c));
        if (c == kOffElc)
            continue;
        TiXmlElement* module = Add(ch, "PtzElcSony");
        // The condition sits in the loop header so that channel 5 keeps its module element but
        // gets no attributes. The same pattern serves device 15 and the last channel's switches.
        for (int k = 0; k < 18 && c != kOffModule; ++k)
            Put(module, kModuleAttrs[k], Dec(c, 100 + k));
    }
    TiXmlElement* temps = Add(elc, "PtzElcTemperature");
    for (int c = 0; c < 32; ++c) {
        TiXmlElement* devices = Add(Add(temps, "PtzElcTemperature_" + std::to_string(c)), "TemperatureDevice");
        for (int d = 0; d < 16; ++d) {
            TiXmlElement* device = Add(devices, "TemperatureDevice_" + std::to_string(d));
            // Attribute k of device d is Dec(c, d + k), matching the four assignments in SeedElc.
            // For channel 1, device 2 the values run -42, -43, -44, -45.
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
        // Listed in the order of kLineAttrs. Channel 6 gives 0, 7, 9600, 1, 244, 60, 0, 106.
        const int64_t values[] = {c % 2, c + 1, 2400 << (c % 4), c % 5, Dec(c, 4), 10 * c, c % 3, 100 + c};
        for (int k = 0; k < 8; ++k)
            Put(line, kLineAttrs[k], values[k]);
    }
    // The electronic PTZ must follow the Decoder list and come before the supplementary switches,
    // since child order is part of the compared text.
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
    // The two narrow selectors pass pointers into the same seeded block, so each part is sent
    // alone from the bytes the whole set used. The 31 expected log lines are the 32 channels less
    // kOffChannel; channel 9 counts although its line is off.
    const Case kCases[] = {
        {0xFFFFFFFFu, dec.get(), sizeof *dec, wholeGolden.get(), 31},
        {0x1, &dec->PtzElc, sizeof dec->PtzElc, elcGolden.get(), 0},
        {0x2, &dec->PtzReplenish_1, sizeof dec->PtzReplenish_1, replenishGolden.get(), 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.selector);
        // Without this the count would include lines logged by the case before.
        LibraryLog::Get().Clear();
        ASSERT_EQ(SetV2(m_dwLogin, 116, k.selector, k.host, k.size), 0u);
        EXPECT_EQ(Dumped(115, k.selector), Compact(*k.golden));
        EXPECT_EQ(LibraryLog::Get().Count("ptz cfg valid = "), k.lines);
    }
}

// ---- platform access ------------------------------------------------------------------------

TEST_F(PlatformExports, TheDevicesReadOnlyPartsReadByteForByte)
{
    KestrionCfgNATStatus nat = {1, 3};
    KestrionCfgVoiceParam voice;
    // Cleared first because the whole struct is compared with memcmp, including the bytes behind
    // the string's terminator.
    std::memset(&voice, 0, sizeof voice);
    voice.Received = 1;
    std::strcpy(voice.AudioEncoder, "G.711 A-law");
    voice.Channel = 1;
    voice.BitsPerSample = 16;
    voice.SamplesPerSec = 8000;
    KestrionCfgDeviceID id;
    std::memset(&id, 0, sizeof id);
    id.Received = 1;
    std::strcpy(id.DeviceID, "KX-0031-7F2A-99C4-0001-ABCDEF01"); // 31 characters and the terminator
    struct Case {
        const char* fixture;
        uint32_t selector;
        const void* want;
        uint32_t size;
    };
    const Case kCases[] = {
        {"135/0x1", 0x1, &nat, sizeof nat},
        {"135/0x2", 0x2, &voice, sizeof voice},
        {"135/0x8", 0x8, &id, sizeof id},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.fixture);
        ASSERT_TRUE(Device(std::string("config fixture ") + k.fixture));
        std::vector<uint8_t> back;
        uint32_t configLen = 0;
        // Asks for 8 bytes more than the form needs. The reported length must still be the form's
        // size, and the extra bytes must read 0, which shows the translation stops at the end of
        // the form.
        ASSERT_EQ(GetV2(m_dwLogin, 135, k.selector, &back, k.size + 8, &configLen), 0u);
        EXPECT_EQ(configLen, k.size);
        EXPECT_EQ(std::memcmp(back.data(), k.want, k.size), 0);
        EXPECT_TRUE(All(back, k.size, 8, 0));
    }
}

TEST_F(PlatformExports, AWholeSetSendsEveryPartTheHostSwitchedOnWhateverTheLoginReadBefore)
{
    KestrionCfgPlatformAccess a;
    std::memset(&a, 0, sizeof a);
    a.Valid = 1;
    a.CMSStorage.Received = 1;
    std::strcpy(a.CMSStorage.ManageHostAddress, "10.1.2.3");
    a.CMSStorage.ManageHostPort = 7001;
    a.DeviceID.Received = 1;
    std::strcpy(a.DeviceID.DeviceID, "dev-9");
    a.NATStatus.Received = 1;
    a.NATStatus.NAT = 1;
    a.VoiceParam.Received = 1;
    std::strcpy(a.VoiceParam.AudioEncoder, "aac");
    a.VoiceParam.Channel = 1;
    a.VoiceParam.BitsPerSample = 16;
    a.VoiceParam.SamplesPerSec = 16000;
    // The parts go out in this order, NAT status first and device id last, whatever order the host
    // struct or the assignments above use.
    const std::string whole = "<Tevo><NATStatus NAT=\"1\" /><VoiceParam AudioEncoder=\"aac\" Channel=\"1\" "
                              "BitsPerSample=\"16\" SamplesPerSec=\"16000\" /><CMSStorage ManageHostAddress=\"10.1.2.3\" "
                              "ManageHostPort=\"7001\" /><DeviceID DeviceID=\"dev-9\" /></Tevo>";

    // A set made before any read of this login.
    ASSERT_EQ(SetV2(m_dwLogin, 136, 0xFFFFFFFFu, &a, sizeof a), 0u);
    EXPECT_EQ(Dumped(135, 0xFFFFFFFFu), whole);

    // A read whose parts were incomplete leaves the login's parts invalid; the next
    // whole set still sends what the host switched on, and nothing of what it did not.
    ASSERT_TRUE(Device("config put 135 0xFFFFFFFF len=360 <Tevo><NATStatus /><VoiceParam AudioEncoder=\"x\" />"
                       "<CMSStorage /><DeviceID /></Tevo>"));
    std::vector<uint8_t> back;
    ASSERT_EQ(GetV2(m_dwLogin, 135, 0xFFFFFFFFu, &back, sizeof a), 0u);
    const KestrionCfgPlatformAccess got = HostAs<KestrionCfgPlatformAccess>(back);
    // The block as a whole stays valid even when none of its four parts does. The flags are summed
    // so that one comparison with 0 covers them all.
    EXPECT_EQ(got.Valid, 1u);
    EXPECT_EQ(got.NATStatus.Received + got.VoiceParam.Received + got.CMSStorage.Received + got.DeviceID.Received, 0u);
    // Only the flag is dropped; the string "dev-9" stays in the struct. The expected document
    // therefore has an empty DeviceID element, and a set that looked at the text instead of the
    // flag would fail.
    a.DeviceID.Received = 0;
    ASSERT_EQ(SetV2(m_dwLogin, 136, 0xFFFFFFFFu, &a, sizeof a), 0u);
    std::string want = whole;
    want.replace(want.find("<DeviceID DeviceID"), std::string("<DeviceID DeviceID=\"dev-9\" />").size(), "<DeviceID />");
    EXPECT_EQ(Dumped(135, 0xFFFFFFFFu), want);
}

// ---- stream push ---------------------------------------------------------------------------

const char* const kStreams[] = {"MainCfg", "Sub1Cfg", "Sub2Cfg", "Sub3Cfg", "Sub4Cfg", "Sub5Cfg"};

// Two of the 192 entries are off: channel 5 of Sub2Cfg, in the middle of the form, and channel 31
// of Sub5Cfg, the very last one.
bool EntryOn(int s, int c)
{
    return !(c == 5 && s == 2) && !(c == 31 && s == 5);
}

// The query part contains a less-than sign, an ampersand, a double quote and a greater-than sign,
// so the address needs escaping inside an attribute.
std::string Addr(int s, int c)
{
    return "rtmp://h" + std::to_string(s) + ".example/live/" + std::to_string(c) + "?k=<&\">";
}

// Maps a stream index to its array inside the caller's struct. The order must match kStreams,
// which names the same index in the golden. s must be 0 to 5; it is not checked.
KestrionCfgRTMPPushEntry* Entries(KestrionCfgRTMPPush* push, int s)
{
    KestrionCfgRTMPPushEntry* const all[] = {push->MainCfg, push->Sub1Cfg, push->Sub2Cfg,
                                             push->Sub3Cfg, push->Sub4Cfg, push->Sub5Cfg};
    return all[s];
}

void SeedPush(KestrionCfgRTMPPush* push, const std::string& password)
{
    std::memset(push, 0, sizeof *push);
    push->Valid = 1;
    for (int s = 0; s < 6; ++s) {
        for (int c = 0; c < 32; ++c) {
            KestrionCfgRTMPPushEntry& e = Entries(push, s)[c];
            // An entry that is off is still filled below, password included, so its values would
            // show in the document if the flag were ignored.
            e.Valid = EntryOn(s, c) ? 1 : 0;
            e.enable = static_cast<uint32_t>((s + c) % 2);
            std::snprintf(e.addr, sizeof e.addr, "%s", Addr(s, c).c_str());
            std::snprintf(e.user, sizeof e.user, "user%d-%d", s, c);
            // The number s * 32 + c runs from 0 to 191 and is unique to the entry, so a password
            // or status that lands in the wrong stream or channel is noticed.
            std::snprintf(e.psw, sizeof e.psw, "%s%d", password.c_str(), s * 32 + c);
            e.status = static_cast<uint32_t>(s * 32 + c);
            std::snprintf(e.playurl, sizeof e.playurl, "http://play.example/%d/%d", s, c);
            std::memset(e.Reserved, 0x33, sizeof e.Reserved);
        }
    }
    push->support_dyn = 1;
    push->enable_dyn = 0;
    std::strcpy(push->push_url_server, "rtmp://dyn.example/app");
}

TiXmlElement* GoldenPush(const std::string& password)
{
    TiXmlElement* push = new TiXmlElement("RTMPPushCfg");
    // These three values repeat what SeedPush stores at its end and must be changed together with
    // it.
    push->SetAttribute("support_dyn", "1");
    push->SetAttribute("enable_dyn", "0");
    push->SetAttribute("push_url_server", "rtmp://dyn.example/app");
    for (int s = 0; s < 6; ++s) {
        TiXmlElement* stream = Add(push, kStreams[s]);
        for (int c = 0; c < 32; ++c) {
            TiXmlElement* e = Add(stream, std::string(kStreams[s]) + "_" + std::to_string(c));
            if (!EntryOn(s, c))
                continue;
            // The attributes follow the sent order, with enable after status, not the order in
            // which SeedPush fills the entry.
            e->SetAttribute("addr", Addr(s, c).c_str());
            e->SetAttribute("user", ("user" + std::to_string(s) + "-" + std::to_string(c)).c_str());
            e->SetAttribute("psw", (password + std::to_string(s * 32 + c)).c_str());
            Put(e, "status", s * 32 + c);
            Put(e, "enable", (s + c) % 2);
            e->SetAttribute("playurl",
                            ("http://play.example/" + std::to_string(s) + "/" + std::to_string(c)).c_str());
        }
    }
    return push;
}

TEST_F(PlatformExports, AWholePushSetLeavesTheGoldenDocumentAndNeverLogsAPassword)
{
    const std::string marker = "MARKER-pw-5e1f-";
    std::unique_ptr<KestrionCfgRTMPPush> push(new KestrionCfgRTMPPush);
    SeedPush(push.get(), marker);
    ASSERT_EQ(SetV2(m_dwLogin, 188, 0xFFFFFFFFu, push.get(), sizeof *push), 0u);
    std::unique_ptr<TiXmlElement> golden(GoldenPush(marker));
    EXPECT_EQ(Dumped(187, 0xFFFFFFFFu), Compact(*golden));

    // Read back on the same login: every entry whole, its reserved bytes carried with
    // the login's record; the reserved ranges of the form stay as the caller cleared them.
    std::vector<uint8_t> back;
    ASSERT_EQ(GetV2(m_dwLogin, 187, 0xFFFFFFFFu, &back, sizeof *push), 0u);
    for (int s = 0; s < 6; ++s) {
        for (int c = 0; c < 32; ++c) {
            if (!EntryOn(s, c))
                continue; // an entry sent empty reads back invalid, keeping the login's values
            // Byte offset of the entry within the form, used to find the same entry in the raw
            // buffer that was read back.
            const size_t at = reinterpret_cast<const uint8_t*>(&Entries(push.get(), s)[c]) -
                              reinterpret_cast<const uint8_t*>(push.get());
            // Compares the full entry, so the 0x33 reserved bytes must return too. They are not in
            // the document and can only come from what this login kept of the set, so the read has
            // to use the same login.
            ASSERT_EQ(std::memcmp(back.data() + at, &Entries(push.get(), s)[c], sizeof(KestrionCfgRTMPPushEntry)), 0)
                << kStreams[s] << " " << c;
        }
    }
    EXPECT_TRUE(All(back, 4, 64, 0));
    EXPECT_TRUE(All(back, 321860, 53632, 0));
    EXPECT_EQ(std::memcmp(back.data() + offsetof(KestrionCfgRTMPPush, support_dyn), &push->support_dyn, 132), 0);

    // Runs last so that it covers the log of both the set and the read. It searches for the front
    // part of the marker only, so a password cut short after that is still found.
    for (const std::string& line : LibraryLog::Get().Lines())
        EXPECT_EQ(line.find("MARKER-pw"), std::string::npos) << line;
}

} // namespace
} // namespace cfgplatform_test
