// The golden documents: every element and attribute in the order devices expect,
// written from the records' order tables, never through the library's codec.
#pragma once
#include "cfgrecords/cfg_support.h"

namespace cfg_test {

// Builds reference XML trees for seven configuration roots, from PicCfg to RecordSchedule, filled
// with values computed from seeds. Each root function creates a parentless element, adds its
// sections in a fixed order and returns the raw pointer; nothing here deletes it, so the caller
// must take the tree over. Small writers shared by several sections take the parent and a seed.
// TinyXML keeps attributes and children in the order they were added, so the order of the calls is
// the order of the document, and moving a line changes the expected text.
constexpr int kChannels = 32;

// Seeds: one per channel and item, so that no two items carry the same values.
inline int Seed(int channel, int item = 0, int part = 0) { return channel * 1000 + item * 10 + part; }

// Shared by the VILost and Motion sections, which pass different seeds so that their copies differ
// within one channel.
inline void WriteHandleException(TiXmlElement* parent, int seed)
{
    TiXmlElement* e = Child(parent, "HandleException");
    Nums(e, seed, {"HandleType", "RecordChannelMask", "SnapshotChannelMask", "AlarmOutChannelMask", "MonitorMask"});
    Texts(e, seed, 32, {"ptza", "ptzid"});
}

// The text goes in before the two numbers because FontName is the first attribute of the element.
// Both name lists of PicCfg use this writer.
inline void WriteFontInfo(TiXmlElement* parent, int seed)
{
    TiXmlElement* e = Child(parent, "FontInfo");
    Texts(e, seed, 32, {"FontName"});
    Nums(e, seed, {"FontStyle", "FontSize"});
}

// Writes the character bitmap of one channel. With cut set, the size from LatticeSize is used as
// it is, even above 720 bytes; without it, the height is lowered until the bitmap fits. Both name
// lists call this with the same channel and so carry the same bitmap.
inline void WriteLattice(TiXmlElement* e, int channel, bool cut)
{
    int width = 0, height = 0;
    LatticeSize(channel, &width, &height);
    // A row takes whole bytes, so the division gives the number of full rows that fit. At a width
    // of 100 a row is 13 bytes, 720 / 13 is 55 rows, and the bitmap takes 715 bytes.
    if (!cut && LatticeBytes(width, height) > 720)
        height = 720 / ((width + 7) / 8);
    // The attributes are written only after the height is settled, so Height and the length of
    // Lattice agree in either mode.
    e->SetAttribute("CharSet", Num(Seed(channel), "CharSet"));
    e->SetAttribute("Width", width);
    e->SetAttribute("Height", height);
    e->SetAttribute("Lattice", LatticeText(channel, LatticeBytes(width, height)).c_str());
}

// cut: one channel's lattice is longer than the record holds (and logs its cut).
inline TiXmlElement* WritePicCfg(bool cut = true)
{
    // A null parent makes this the root. TinyXML elements own their children, so deleting the root
    // frees the whole tree.
    TiXmlElement* root = Child(nullptr, "PicCfg");
    Child(root, "WorkMode")->SetAttribute("WorkMode", Num(7, "WorkMode"));
    TiXmlElement* osd = Child(root, "OSDCfg");
    // Item number 1 in the seed belongs to OSDCfg, and the later sections use 2 to 7. Channel 5 is
    // therefore seeded with 5010 here and with 5020 in ChName.
    for (int ch = 0; ch < kChannels; ++ch)
        Nums(Child(osd, Item("OSDCfg", ch)), Seed(ch, 1),
             {"ShowOsd", "vh", "vw", "TimeTopLeftX", "TimeTopLeftY", "NameTopLeftX", "NameTopLeftY"});
    TiXmlElement* names = Child(root, "ChName");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(names, Item("ChName", ch));
        e->SetAttribute("Name", Text(Seed(ch, 2), "Name", 21).c_str());
        WriteLattice(e, ch, cut);
        WriteFontInfo(e, Seed(ch, 2));
    }
    // The name Chroma appears twice in the nesting, as the list and as its numbered item, and
    // ChromaSec does the same one level down.
    TiXmlElement* chroma = Child(root, "Chroma");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* sections = Child(Child(chroma, Item("Chroma", ch)), "ChromaSec");
        // Each channel has 24 sections, told apart by the part of the seed: section 2 of channel 1
        // gets 1000 + 30 + 2 = 1032.
        for (int s = 0; s < 24; ++s)
            Nums(Child(sections, Item("ChromaSec", s)), Seed(ch, 3, s),
                 {"TimeSegEnable", "StartTime", "StopTime", "Brightness", "Contrast", "Saturation", "Hue",
                  "HSharpness", "VSharpness"});
    }
    // Parts 0, 1 and 2 separate the element's own number from its nested exception and schedule;
    // channel 3 uses 3040, 3041 and 3042.
    TiXmlElement* lost = Child(root, "VILost");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(lost, Item("VILost", ch));
        Nums(e, Seed(ch, 4), {"Enable"});
        WriteHandleException(e, Seed(ch, 4, 1));
        WriteSchedule(e, "VILostTime", Seed(ch, 4, 2));
    }
    // Follows the seed pattern of VILost with item 5, and adds the MotionScope text, which depends
    // on the channel alone.
    TiXmlElement* motion = Child(root, "Motion");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(motion, Item("Motion", ch));
        Nums(e, Seed(ch, 5), {"Enable", "Senstive", "XScope", "YScope", "XMaxScope", "YMaxScope"});
        e->SetAttribute("MotionScope", MotionText(ch).c_str());
        WriteHandleException(e, Seed(ch, 5, 1));
        WriteSchedule(e, "MotionTime", Seed(ch, 5, 2));
    }
    TiXmlElement* mosaic = Child(root, "Mosaic");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(mosaic, Item("Mosaic", ch));
        Nums(e, Seed(ch, 6), {"EnableMosaic", "vw", "wh"});
        // The eight areas sit in a list element below the channel, and the area index is the part
        // of the seed.
        TiXmlElement* areas = Child(e, "MosaicInfo");
        for (int a = 0; a < 8; ++a)
            Nums(Child(areas, Item("MosaicInfo", a)), Seed(ch, 6, a),
                 {"Enable", "HideAreaTopLeftX", "HideAreaTopLeftY", "HideAreaBottomRightX", "HideAreaBottomRightY"});
    }
    // A second list of channel names, in which each name is 21 separate numbers instead of one
    // text.
    TiXmlElement* names1 = Child(root, "ChName_1");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(names1, Item("ChName_1", ch));
        // The step of 100 per channel is wider than the 21 entries, so no value occurs twice.
        // Channel 0 starts at 20000 and channel 31 ends at 20000 + 3100 + 20 = 23120.
        for (int i = 0; i < 21; ++i)
            e->SetAttribute(("Name" + std::to_string(i)).c_str(), 20000 + ch * 100 + i);
        WriteLattice(e, ch, cut);
        WriteFontInfo(e, Seed(ch, 7));
    }
    return root;
}

// Numbers and texts alternate within an element because each call adds its attributes at the end.
// Merging two Nums calls across a Texts call would reorder the document.
inline TiXmlElement* WriteNetCfg()
{
    // One seed serves the sections that occur once, where the attribute name passed along varies
    // the values. The lists below use Seed with their index instead.
    const int s = 3;
    TiXmlElement* root = Child(nullptr, "NetCfg");
    TiXmlElement* eth = Child(root, "Eth0");
    Nums(eth, s, {"type", "dhcp", "ip", "sub", "gw"});
    Texts(eth, s, 18, {"mac"});
    Nums(eth, s, {"autodns", "pri_dns", "sec_dns", "http", "cmd", "media", "mobile", "auto_detect", "dhcp_status",
                  "rtp_port"});
    Texts(eth, s, 32, {"tutk_uid"});
    Nums(eth, s, {"tutk_enable", "tutk_status"});
    Texts(eth, s, 32, {"ombra_uid"});
    Nums(eth, s, {"ombra_enable", "ombra_status", "autogenip_enable"});
    Texts(eth, s, 8, {"push_num"});
    Nums(eth, s, {"sec_dhcp", "sec_dhcp_status", "sec_ip", "sec_gw", "sec_subnet"});
    Texts(eth, s, 18, {"sec_mac"});
    Texts(eth, s, 8, {"default_route"});

    // The widths follow the record: seven texts of 256, one of 64 and thirteen four-byte numbers
    // make 1908 bytes, and one leading word gives the 1912 of the class table.
    TiXmlElement* eml = Child(root, "NetEML_1");
    Nums(eml, s, {"EmlEnable", "Auto_from", "Protocol", "SmtpAuth", "WithPic", "SmtpTLS", "Timeout", "Tls_certcheck",
                  "Tls_force_sslv3", "Tls_min_dh_prime_bits", "Tls_priorities", "Tls_starttls"});
    Texts(eml, s, 256, {"SenderEmail", "rm1", "rm2", "rm3", "rm4", "rm5"});
    Texts(eml, s, 64, {"SenderPassword"});
    Texts(eml, s, 256, {"SmtpServer"});
    Nums(eml, s, {"SmtpPort"});

    TiXmlElement* pppoeIf = Child(root, "PPPoEIF");
    Nums(pppoeIf, s, {"PPPoEState"});
    Texts(pppoeIf, s, 16, {"PPPoEIP", "PPPoESubnetMask", "PPPoEGateway"});
    TiXmlElement* pppoe = Child(root, "PPPoECfg");
    Nums(pppoe, s, {"PPPoEEnable"});
    Texts(pppoe, s, 64, {"PPPoEPassword", "PPPoEUser"});

    TiXmlElement* ddnsCfg = Child(root, "DDNSCfg");
    Nums(ddnsCfg, s, {"DdnsProtocolCount", "Enable"});
    TiXmlElement* ddns = Child(ddnsCfg, "DDNS");
    for (int i = 0; i < 32; ++i) {
        TiXmlElement* e = Child(ddns, Item("DDNS", i));
        // The element is created before this test, so accounts 2, 5 and so on up to 29 are present
        // without attributes and the numbering has no gaps. That leaves 22 filled accounts and 10
        // empty ones.
        if (i % 3 == 2)
            continue; // accounts never filled stay empty
        Nums(e, Seed(i, 1), {"DdnsEnable", "DdnsState"});
        Texts(e, Seed(i, 1), 128, {"ProtocolName"});
        Texts(e, Seed(i, 1), 64, {"UserName", "UserPassword"});
        Texts(e, Seed(i, 1), 256, {"DomainName"});
        Nums(e, Seed(i, 1), {"RegisterPort", "AutoRegIntervals"});
    }
    TiXmlElement* wifiEth = Child(root, "WIFINetEth");
    Texts(wifiEth, s, 16, {"IPAddress", "SubnetMask", "Gateway"});
    Texts(wifiEth, s, 18, {"MacAddress"});

    // Two list levels come before the ten numbered points: the configuration element and then the
    // WIFIAccessPoint list inside it.
    TiXmlElement* points = Child(Child(root, "WIFIAccessPointCFG"), "WIFIAccessPoint");
    for (int i = 0; i < 10; ++i) {
        TiXmlElement* e = Child(points, Item("WIFIAccessPoint", i));
        Nums(e, Seed(i, 2), {"Authentication", "EncrypType", "WirelessMode", "Signal"});
        Texts(e, Seed(i, 2), 18, {"MacAddress"});
        Texts(e, Seed(i, 2), 128, {"SSID"});
    }
    TiXmlElement* connect = Child(root, "WIFIConnect");
    Nums(connect, s, {"Connect"});
    Texts(connect, s, 128, {"SSID"});
    Texts(connect, s, 18, {"MacAddress"});
    Nums(connect, s, {"NetworkType", "AuthMode", "EncrypType"});
    TiXmlElement* keys = Child(connect, "WIFIKeyCfg");
    Nums(keys, s, {"DefKeyID"});
    // All five children use the same attribute name, so the text is derived from the child's name
    // instead. The plain Key element comes after the four numbered ones.
    for (const char* key : {"Key1", "Key2", "Key3", "Key4", "Key"})
        Child(keys, key)->SetAttribute("Key", Text(s, key, 128).c_str());

    Nums(Child(root, "WIFIDHCPState"), s, {"DhcpState"});
    Texts(Child(root, "WIFIDNSCfg"), s, 16, {"PrimaryDNS", "SecondaryDNS"});
    Nums(Child(root, "WIFIStatus"), s, {"Enable"});
    Nums(Child(root, "WIFIDHCPCfg"), s, {"DhcpEnable"});

    TiXmlElement* upnp = Child(root, "UPNPConfig");
    Nums(upnp, s, {"Enable"});
    Texts(upnp, s, 16, {"WanAddress"});
    Nums(upnp, s, {"LocalHttp", "ExportHttp", "HttpState", "LocalMobile", "ExportMobile", "MobileState", "LocalCommand",
                   "ExportCommand", "CommandState", "LocalMedia", "ExportMedia", "MediaState"});
    // Holds -1 to -8, so the document also covers negative numbers, which a reader that parses
    // only unsigned text would get wrong.
    TiXmlElement* reserve = Child(upnp, "Reserve");
    for (int i = 0; i < 8; ++i)
        reserve->SetAttribute(Item("Reserve", i).c_str(), -1 - i);
    return root;
}

// The element name is a parameter because one record layout appears under several names; the
// attributes and their order are the same in each.
inline void WriteCompressInfo(TiXmlElement* parent, const std::string& name, int seed)
{
    Nums(Child(parent, name), seed, {"BitrateType", "Quotiety", "Resolution", "StreamType", "VideoBitrate", "VideoFrameRate"});
}

// Writes the 32 channels first and the VGANet list after them. Each channel holds its
// capabilities, the auxiliary stream and three compression records.
inline TiXmlElement* WriteCompressCfg()
{
    TiXmlElement* root = Child(nullptr, "CompressCfg");
    Child(root, "WorkMode")->SetAttribute("WorkMode", Num(9, "WorkMode"));
    TiXmlElement* channels = Child(root, "CompressChannel");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(channels, Item("CompressChannel", ch));
        Nums(e, Seed(ch), {"DelayRecordTime", "PreRecordTime"});
        TiXmlElement* cap = Child(e, "CompressCapability");
        Nums(cap, Seed(ch, 1), {"StreamFormatCap"});
        TiXmlElement* res = Child(cap, "ResolutionCap");
        // The two words differ in sign: the first is a seeded number, the second runs from -2 on
        // channel 0 to -33 on channel 31.
        res->SetAttribute("ResolutionCap_0", Num(Seed(ch, 1), "ResolutionCap_0"));
        res->SetAttribute("ResolutionCap_1", -2 - ch);
        Nums(Child(e, "AuxCompressInfo"), Seed(ch, 2), {"Enalbe", "VideoBitrate", "VideoResolution", "VideoFrameRate"});
        WriteCompressInfo(e, "normal", Seed(ch, 3));
        WriteCompressInfo(e, "event", Seed(ch, 4));
        WriteCompressInfo(e, "hdsub", Seed(ch, 5));
    }
    // VGANet reuses the compression writer with item 6, since items 3 to 5 are taken by normal,
    // event and hdsub.
    TiXmlElement* vga = Child(Child(root, "VGANetCfg"), "VGANet");
    for (int i = 0; i < kChannels; ++i)
        WriteCompressInfo(vga, Item("VGANet", i), Seed(i, 6));
    return root;
}

// The deepest tree here: 32 channels, 8 main resolutions, 2 stream types and 8 sub-stream entries
// make 4096 S_ResFra items. All of them are created, even those left without attributes.
inline TiXmlElement* WriteResFraCfg()
{
    TiXmlElement* root = Child(nullptr, "ResFraCfg");
    TiXmlElement* channels = Child(root, "ResFraCh");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(channels, Item("ResFraCh", ch));
        Nums(e, Seed(ch), {"M_ResCnt", "CorridorMode", "CodecMask", "ShelterCheck"});
        TiXmlElement* mains = Child(e, "M_Res");
        for (int m = 0; m < 8; ++m) {
            TiXmlElement* main = Child(mains, Item("M_Res", m));
            Nums(Child(main, "M_ResFra"), Seed(ch, m), {"Res", "MaxFra"});
            TiXmlElement* count = Child(main, "S_StrCnt");
            // Both counts share a seed and differ by the attribute name given to Num.
            count->SetAttribute("S_StrCnt_0", Num(Seed(ch, m), "S_StrCnt_0"));
            count->SetAttribute("S_StrCnt_1", Num(Seed(ch, m), "S_StrCnt_1"));
            TiXmlElement* types = Child(main, "S_StrTp");
            for (int t = 0; t < 2; ++t) {
                TiXmlElement* subs = Child(Child(types, Item("S_StrTp", t)), "S_ResFra");
                for (int r = 0; r < 8; ++r) {
                    TiXmlElement* sub = Child(subs, Item("S_ResFra", r));
                    // Main resolution 0 fills one entry of eight and main resolution 7 fills all,
                    // while the remaining elements stay empty. The part t * 8 + r keeps the two
                    // types apart: type 0 uses 0 to 7 and type 1 uses 8 to 15.
                    if (r <= m) // fewer sub-stream resolutions for the lower main ones
                        Nums(sub, Seed(ch, m, t * 8 + r), {"Res", "MaxFra"});
                }
            }
        }
    }
    return root;
}

// Three sections follow each other: the decoders, PtzElc with its two lists, and PtzReplenish_1.
// Items 0 to 4 of the seed are shared out among them.
inline TiXmlElement* WriteDecoderCfg()
{
    TiXmlElement* root = Child(nullptr, "DecoderCfg");
    TiXmlElement* decoders = Child(root, "Decoder");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* e = Child(decoders, Item("Decoder", ch));
        Texts(e, Seed(ch), 48, {"PTZName"});
        Nums(Child(e, "qkptz"), Seed(ch, 1), {"enable", "addr", "band", "proto", "watch", "delay", "ptztype", "ptzid"});
    }
    TiXmlElement* elc = Child(root, "PtzElc");
    // Each numbered PtzElcCh item carries no attributes of its own and only wraps one PtzElcSony
    // element with 18 numbers.
    TiXmlElement* elcCh = Child(elc, "PtzElcCh");
    for (int ch = 0; ch < kChannels; ++ch)
        Nums(Child(Child(elcCh, Item("PtzElcCh", ch)), "PtzElcSony"), Seed(ch, 2),
             {"DigitZoom", "LowLum", "BackLight", "AutoShutter", "WhiteBalance", "RedGain", "BlueGain", "Acutance",
              "ExpMode", "ShutterSpeed", "IrisSpeed", "WideDyn", "Filter3D", "Mirror", "Reverse", "InputFrequency",
              "LongRestrict", "NorthSet"});
    TiXmlElement* temps = Child(elc, "PtzElcTemperature");
    for (int ch = 0; ch < kChannels; ++ch) {
        TiXmlElement* devices = Child(Child(temps, Item("PtzElcTemperature", ch)), "TemperatureDevice");
        // Sixteen devices per channel, with the device index as the part of the seed; device 15 of
        // channel 2 gets 2000 + 30 + 15 = 2045.
        for (int d = 0; d < 16; ++d)
            Nums(Child(devices, Item("TemperatureDevice", d)), Seed(ch, 3, d),
                 {"WorkMode", "ManualSwitch", "OpenThreshold", "CloseThreshold"});
    }
    TiXmlElement* content = Child(Child(root, "PtzReplenish_1"), "Content1");
    for (int ch = 0; ch < kChannels; ++ch)
        Nums(Child(content, Item("Content1", ch)), Seed(ch, 4),
             {"LowPowerConsumption", "ScreenWiper", "NightVision", "Demist"});
    return root;
}

inline TiXmlElement* WritePTZProCfg()
{
    TiXmlElement* root = Child(nullptr, "PTZProCfg");
    // A fixed value that is not derived from the list: 40 of the 64 entries below have names, so
    // the count and the list have to be read independently.
    root->SetAttribute("PtzCount", 5);
    TiXmlElement* list = Child(root, "PTZProtocol");
    for (int i = 0; i < 64; ++i) {
        TiXmlElement* e = Child(list, Item("PTZProtocol", i));
        // Entries 40 to 63 are written as elements without a PTZName, which keeps the list at its
        // full length of 64.
        if (i < 40) // the rest were never offered
            e->SetAttribute("PTZName", Text(Seed(i), "PTZName", 48).c_str());
    }
    return root;
}

// The schedules, the control states and the stream numbers each cover 32 channels. Schedules are
// child elements, while the other two are attributes of a single element.
inline TiXmlElement* WriteRecordSchedule()
{
    TiXmlElement* root = Child(nullptr, "RecordSchedule");
    TiXmlElement* times = Child(root, "RecordTime");
    for (int i = 0; i < 32; ++i)
        WriteSchedule(times, Item("RecordTime", i), Seed(i));
    TiXmlElement* ctl = Child(Child(root, "RecordCtlState"), "CtlState");
    // Even channels get a seeded number and odd ones their negated index, from -1 to -31, so both
    // signs occur in one element.
    for (int i = 0; i < 32; ++i)
        ctl->SetAttribute(Item("CtlState", i).c_str(), i % 2 == 0 ? Num(i, "CtlState") : -i);
    TiXmlElement* stream = Child(Child(root, "RecordStream"), "Stream");
    for (int i = 0; i < 32; ++i)
        stream->SetAttribute(Item("Stream", i).c_str(), Num(i, "Stream"));
    return root;
}

} // namespace cfg_test
