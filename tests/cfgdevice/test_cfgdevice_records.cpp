// The particular behaviours of the device-area records: partial groups, kept
// fields, the flat copies of the scratch records, the partition names, the
// received flags, the alarm container and the opaque block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cfgdevice/cfgdevice_support.h"
#include "cfginfopacketalarm.h"
#include "cfginfopacketdevice.h"
#include "cfginfopacketplatform.h"
#include "cfginfopacketstorage.h"
#include "kit/kit_support.h"

using namespace cfgdevice_test;
using namespace ZEP_CmdPacket;

namespace {

// Wraps one record element in a Command root, because a record is decoded from a child of that
// root and not from the root itself. With inner "<DST />" the text is a Command element holding
// DST alone, so the outcome depends only on that element.
std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// The child elements' names of the encoded element, in order.
std::vector<std::string> ChildNames(IPacketBase& record, const char* path = nullptr)
{
    // Works on the encoded text, parsed again, so the list shows what a reader of the XML would
    // get and not what the record holds in memory. With no path it lists the children of the
    // record's own element; with a path it goes one level down, to the items of an array such as
    // "disk".
    std::vector<std::string> names;
    TiXmlDocument document;
    document.Parse(EncodeRecord(record).c_str());
    // The root is null when the text does not parse. That null is carried on, not reported here,
    // so a failed encode shows up as an empty list in the caller's comparison.
    TiXmlElement* node = document.RootElement();
    if (node != nullptr && path != nullptr)
        node = node->FirstChildElement(path);
    // A null node, from a failed parse or a path that is not there, gives an empty list. Callers
    // that index the result therefore assert its size first.
    for (TiXmlElement* child = node != nullptr ? node->FirstChildElement() : nullptr; child != nullptr;
         child = child->NextSiblingElement())
        names.emplace_back(child->Value());
    return names;
}

// The attributes are read as one chain in the order of the text below, and the first one missing
// ends the reading. Fields before the gap keep what was read, fields after it stay cleared, and
// the record is valid only if the chain reaches its end.
TEST(CfgDeviceRecords, DeviceInfoChainStopsAtTheFirstMissingAttribute)
{
    // Twelve of the thirteen attributes, with only the last of the chain, TypeName, left out. That
    // puts the gap at the very end, so every earlier field can be seen filled in a record that is
    // still invalid.
    const std::string all = "AlarmInChannels=\"1\" AlarmOutChannels=\"2\" AudioInChannels=\"3\" SpotOutChannles=\"4\" "
                            "VGAChannels=\"5\" VideoInChannels=\"6\" VoiceInChannels=\"7\" BoardType=\"-1\" "
                            "SerialNum=\"S\" DspVersion=\"D\" HardwareVersion=\"H\" SoftwareVersion=\"W\"";
    CPacketDeviceInfo info;
    ASSERT_EQ(DecodeRecord(Doc("<DeviceInfo " + all + " />"), info), 0u); // no TypeName
    EXPECT_EQ(info.m_Body.m_bValid, 0);
    EXPECT_EQ(info.m_Body.VoiceInChannels, 7);
    // The text "-1" ends up with all 32 bits set, so a negative number in the document is neither
    // refused nor turned into 0.
    EXPECT_EQ(info.m_Body.BoardType, 0xFFFFFFFFu);
    EXPECT_STREQ(info.m_Body.SoftwareVersion, "W");
    // The fields hold values, yet nothing of them is written: the valid flag alone decides between
    // the full and the empty element.
    EXPECT_EQ(Flat(info), "<DeviceInfo />");

    CPacketDeviceInfo second;
    // A value set beforehand tells three outcomes apart: 9 would mean the field was kept, 6 that
    // it was read, 0 that it was cleared and then not reached.
    second.m_Body.VideoInChannels = 9;
    ASSERT_EQ(DecodeRecord(Doc("<DeviceInfo AlarmOutChannels=\"2\" VideoInChannels=\"6\" TypeName=\"T\" />"), second),
              0u);
    // AlarmInChannels, the first link, is missing, so the chain stops at once. VideoInChannels and
    // TypeName are in the document but are never read, and the old 9 is gone because the decode
    // clears the fields first.
    EXPECT_EQ(second.m_Body.VideoInChannels, 0);
    EXPECT_EQ(second.m_Body.AlarmOutChannels, 0);
    EXPECT_STREQ(second.m_Body.TypeName, "");
}

// The attributes are read in the order EnableDST, mode, DSTBias but written as EnableDST, DSTBias,
// mode. The four children are handled apart from that chain: each is read if present, even when
// the attributes fail, and left as it was if absent.
TEST(CfgDeviceRecords, DaylightSavingReadsModeBeforeBiasAndItsChildrenWhateverTheAttributesGave)
{
    CPacketDST dst;
    // Set before the decode so that a reset of the children would show as a year other than 1999.
    dst.StartTime.m_Body.Year = 1999;
    ASSERT_EQ(DecodeRecord(Doc("<DST EnableDST=\"1\" DSTBias=\"60\" mode=\"2\" />"), dst), 0u);
    EXPECT_EQ(dst.m_Body.m_bValid, 1);
    EXPECT_EQ(dst.StartTime.m_Body.Year, 1999); // no child: kept
    const auto attrs = EncodedAttributes(dst);
    ASSERT_EQ(attrs.size(), 3u);
    EXPECT_EQ(attrs[1].first, "DSTBias");
    EXPECT_EQ(attrs[2].first, "mode");
    // The document had no child elements, but a valid record writes all four. A reader of the
    // encoded text can thus find each of them whatever was received.
    EXPECT_EQ(ChildNames(dst), (std::vector<std::string>{"StartTime", "EndTime", "wm_start", "wm_end"}));

    // This document lacks "mode", the second link of the chain, and has three of the four
    // children.
    CPacketDST partial;
    ASSERT_EQ(DecodeRecord(Doc("<DST EnableDST=\"1\" DSTBias=\"60\">" + TimeElement("StartTime", 7) +
                               TimeElement("EndTime", 8) +
                               "<wm_start mon=\"3\" week=\"2\" day=\"0\" hour=\"2\" min=\"0\" sec=\"0\" /></DST>"),
                           partial),
              0u);
    EXPECT_EQ(partial.m_Body.m_bValid, 0);
    EXPECT_EQ(partial.m_Body.DSTBias, 0); // never read once "mode" was missing
    // The number given to TimeElement comes back as a year counted from 2000, so 7 gives 2007 and
    // 8 gives 2008. Different numbers make a mix-up between the two children visible.
    EXPECT_EQ(partial.StartTime.m_Body.Year, 2007);
    EXPECT_EQ(partial.EndTime.m_Body.Year, 2008);
    EXPECT_EQ(partial.wm_start.m_Body.m_bValid, 1);
    EXPECT_EQ(partial.wm_start.m_Body.mon, 3);
}

// Each encode of this record logs one line that ends in its valid flag, and it does so for the
// empty element too. The log text is matched exactly, line end included.
TEST(CfgDeviceRecords, TheWeekModeRecordNamesItsFlagOnEveryEncode)
{
    // Created before the first encode, since both the line with 0 and the line with 1 are counted
    // at the end.
    kit_test::LogCapture log;
    CPacketQKDST week;
    // The same record type serves as wm_start and as wm_end, so its element name has to be given
    // from outside before it is encoded.
    week.SetCaption("wm_end");
    EXPECT_EQ(Flat(week), "<wm_end />");
    week.m_Body.m_bValid = 1;
    week.m_Body.hour = 3;
    EXPECT_NE(Flat(week).find("hour=\"3\""), std::string::npos);
    // The first encode ran with the flag at 0 and the second with the flag at 1. A count of one
    // for each shows that no encode logs twice and none is silent.
    EXPECT_EQ(log.Count({"################week mode 0\n"}), 1u);
    EXPECT_EQ(log.Count({"################week mode 1\n"}), 1u);
}

// A container is valid as soon as one of its members is in the document. Members that are not
// there keep what an earlier decode gave them, so several partial documents add up in one object.
TEST(CfgDeviceRecords, DeviceCfgWithOneMemberKeepsTheOthersAndWritesThemAgain)
{
    CPacketDeviceCfg cfg;
    // The first document fills RecordAdvanced only. It has to go into the same object as the
    // second one, because the test is about what survives between the two.
    ASSERT_EQ(DecodeRecord(Doc("<DeviceCfg><RecordAdvanced overwrite=\"1\" mode=\"2\" audioin_if=\"3\" /></DeviceCfg>"),
                           cfg),
              0u);
    // DST arrives alone. Its attributes are in another order than the record reads them, which
    // does not matter, as they are looked up by name.
    ASSERT_EQ(DecodeRecord(Doc("<DeviceCfg><DST EnableDST=\"1\" mode=\"0\" DSTBias=\"30\" /></DeviceCfg>"), cfg), 0u);
    EXPECT_EQ(cfg.m_Body.m_bValid, 1);
    EXPECT_EQ(cfg.DST.m_Body.m_bValid, 1);
    EXPECT_EQ(cfg.RecordAdvanced.m_Body.audioin_if, 3);
    // Normal and SysDateTime came in neither document and are still written. The order is the
    // record's own and not the order in which the members arrived.
    EXPECT_EQ(ChildNames(cfg), (std::vector<std::string>{"DST", "Normal", "SysDateTime", "RecordAdvanced"}));
    const std::string flat = Flat(cfg);
    // The values from the first document are written in full after the second, so a partial update
    // does not drop the other settings on the next encode.
    EXPECT_NE(flat.find("<RecordAdvanced overwrite=\"1\" mode=\"2\" audioin_if=\"3\" />"), std::string::npos) << flat;
}

// Two independent groups decide here. "overwrite" then "mode" form a chain, "audioin_if" is read
// on its own, and the record is valid if the audio input is there or if the chain is complete.
TEST(CfgDeviceRecords, RecordAdvancedIsValidByTheAudioInputAloneOrByItsTwoNumbers)
{
    // Each row gives the attributes of one document and then the flag and the three values
    // expected. In the third row "mode" without "overwrite" is not read, so it stays 0; in the
    // fifth "overwrite" is read as 7, but the chain is incomplete and the record invalid.
    struct Row {
        const char* attributes;
        int32_t valid, overwrite, mode, audio;
    } rows[] = {
        {"audioin_if=\"4\"", 1, 0, 0, 4},
        {"overwrite=\"1\" mode=\"2\"", 1, 1, 2, 0},
        {"mode=\"2\"", 0, 0, 0, 0},
        {"mode=\"2\" audioin_if=\"5\"", 1, 0, 0, 5},
        {"overwrite=\"7\"", 0, 7, 0, 0},
    };
    for (const Row& row : rows) {
        // A new record for each row, so that no value from the row before can pass for one that
        // was read.
        CPacketSysRecordAdvanced advanced;
        // Any value but 0 will do: it shows that the decode clears the reserved words, which have
        // no attribute in the document.
        advanced.m_Body.Reserved[3] = 9;
        ASSERT_EQ(DecodeRecord(Doc(std::string("<RecordAdvanced ") + row.attributes + " />"), advanced), 0u);
        EXPECT_EQ(advanced.m_Body.m_bValid, row.valid) << row.attributes;
        EXPECT_EQ(advanced.m_Body.overwrite, row.overwrite) << row.attributes;
        EXPECT_EQ(advanced.m_Body.mode, row.mode) << row.attributes;
        EXPECT_EQ(advanced.m_Body.audioin_if, row.audio) << row.attributes;
        EXPECT_EQ(advanced.m_Body.Reserved[3], 0) << row.attributes;
        // Valid by either group means all three attributes are written, with 0 for those that
        // never came. The row with "audioin_if" alone therefore encodes three attributes and not
        // one.
        if (row.valid == 1)
            EXPECT_EQ(EncodedAttributes(advanced).size(), 3u) << row.attributes;
    }
}

// The name exists twice: as the member record Name, which reads the child element, and as the flat
// block m_Body.Name, which the host sees. The decode copies member to block once the numbers and
// the child are there, and the encode goes the other way, from the block.
TEST(CfgDeviceRecords, SysNormalCopiesItsNameBlockOnlyWhenWholeAndWritesTheBlockBack)
{
    // The six numbers are shared by the cases that need them complete, so those cases differ only
    // in their name child.
    const std::string numbers = "devid=\"1\" vo_standard=\"2\" lang=\"3\" logout_delay=\"4\" scrsav_delay=\"5\" "
                                "mbg_contrst=\"6\"";
    // No name child: the numbers as read, the block all zero.
    CPacketSysNormal bare;
    ASSERT_EQ(DecodeRecord(Doc("<Normal " + numbers + " />"), bare), 0u);
    EXPECT_EQ(bare.m_Body.m_bValid, 0);
    EXPECT_EQ(bare.m_Body.mbg_contrst, 6u);
    const tagNameBlock zero{};
    // The whole struct is compared with a zero one, so a single byte left in the name, the lattice
    // or the font is enough to fail.
    EXPECT_EQ(memcmp(&bare.m_Body.Name, &zero, sizeof(zero)), 0);

    // Without "lang": the later numbers 0 and the name not read at all.
    CPacketSysNormal early;
    // The chain stops at "lang", its third link. The first two numbers are read, logout_delay
    // stays 0 although the document says 4, and the child is skipped although it is complete.
    ASSERT_EQ(DecodeRecord(Doc("<Normal devid=\"1\" vo_standard=\"2\" logout_delay=\"4\" scrsav_delay=\"5\" "
                               "mbg_contrst=\"6\">" +
                               NameElement("Name", 3) + "</Normal>"),
                           early),
              0u);
    EXPECT_EQ(early.m_Body.logout_delay, 0u);
    EXPECT_EQ(early.Name.m_Body.m_bValid, 0);

    // Whole: the block holds the member's name, size, lattice and font.
    CPacketSysNormal whole;
    // The 3 given to NameElement is visible in the values below, as in 0x4E03 and "f3", so they
    // can only come from this child.
    ASSERT_EQ(DecodeRecord(Doc("<Normal " + numbers + ">" + NameElement("Name", 3) + "</Normal>"), whole), 0u);
    EXPECT_EQ(whole.m_Body.m_bValid, 1);
    EXPECT_EQ(whole.m_Body.Name.m_bValid, 1);
    EXPECT_EQ(whole.m_Body.Name.Name[0], 0x4E03);
    EXPECT_EQ(whole.m_Body.Name.Width, 16);
    EXPECT_EQ(whole.m_Body.Name.Lattice[2], 0xA0);
    EXPECT_EQ(whole.m_Body.Name.m_bFontValid, 1);
    EXPECT_STREQ(whole.m_Body.Name.FontName, "f3");
    EXPECT_EQ(whole.m_Body.Name.FontSize, 12);

    // A change made in the block (as the host makes it) is what the next encode writes.
    whole.m_Body.Name.Name[0] = 0x41;
    whole.m_Body.Name.Lattice[0] = 0xFF;
    TiXmlDocument document;
    document.Parse(EncodeRecord(whole).c_str());
    TiXmlElement* name = document.RootElement()->FirstChildElement("Name");
    ASSERT_NE(name, nullptr);
    // The number is written in decimal: 0x41 is 65. The member record still holds the old
    // character, so "65" proves that the block was the source.
    EXPECT_STREQ(name->Attribute("Name0"), "65");
    // The lattice is written as lower-case hex, two digits for each byte, so the first byte 0xFF
    // takes the first two characters.
    EXPECT_EQ(std::string(name->Attribute("Lattice")).substr(0, 2), "ff");
    EXPECT_EQ(document.RootElement()->FirstChildElement(), name); // the name comes first

    // A name without "Width": the record valid, the name invalid and written empty.
    CPacketSysNormal partName;
    ASSERT_EQ(DecodeRecord(Doc("<Normal " + numbers + ">" + NameElement("Name", 3, false) + "</Normal>"), partName),
              0u);
    // The child only has to be present for the record to be valid; whether it is complete is told
    // by the block's own flag. Compare the first case, where the child is absent and the record
    // invalid.
    EXPECT_EQ(partName.m_Body.m_bValid, 1);
    EXPECT_EQ(partName.m_Body.Name.m_bValid, 0);
    EXPECT_NE(Flat(partName).find("<Name />"), std::string::npos) << Flat(partName);
}

// The three format numbers and both children are needed for validity. The two time zone attributes
// are optional and are read whether or not the rest is complete.
TEST(CfgDeviceRecords, SysDateTimeNeedsBothChildrenAndReadsTheZoneWordsAlways)
{
    CPacketSysDateTime missingNtp;
    // NTP is the only part left out, so the invalid flag can be due to nothing else.
    ASSERT_EQ(DecodeRecord(Doc("<SysDateTime dfmt=\"1\" tfmt=\"2\" tz=\"3\" nEnabletzV2=\"1\" ntzV2=\"-8\">" +
                               TimeElement("datetime", 9) + "</SysDateTime>"),
                           missingNtp),
              0u);
    EXPECT_EQ(missingNtp.m_Body.m_bValid, 0);
    EXPECT_EQ(missingNtp.m_Body.nEnabletzV2, 1);
    // A zone west of zero must keep its sign, hence a negative number here.
    EXPECT_EQ(missingNtp.m_Body.ntzV2, -8);
    EXPECT_EQ(missingNtp.m_Body.datetime.Year, 0); // copied only from a whole decode

    // This document leaves out the two zone attributes, and the record is valid all the same.
    CPacketSysDateTime whole;
    ASSERT_EQ(DecodeRecord(Doc("<SysDateTime dfmt=\"1\" tfmt=\"2\" tz=\"3\">" + TimeElement("datetime", 9) +
                               "<NTP enable_ntp=\"1\" server=\"ntp.lan\" /></SysDateTime>"),
                           whole),
              0u);
    EXPECT_EQ(whole.m_Body.m_bValid, 1);
    EXPECT_EQ(whole.m_Body.datetime.Year, 2009);
    EXPECT_EQ(whole.m_Body.NTP.m_bValid, 1);
    EXPECT_STREQ(whole.m_Body.NTP.server, "ntp.lan");
    // The block is what travels: the date and server written from it.
    whole.m_Body.datetime.Hour = 23;
    strcpy(whole.m_Body.NTP.server, "other");
    const auto attrs = EncodedAttributes(whole);
    // Three format numbers plus the two zone words, which are written as 0 when they were never
    // received. Index 3 is the first of the two.
    ASSERT_EQ(attrs.size(), 5u);
    EXPECT_EQ(attrs[3], (std::pair<std::string, std::string>("nEnabletzV2", "0")));
    EXPECT_EQ(ChildNames(whole), (std::vector<std::string>{"datetime", "NTP"}));
    const std::string flat = Flat(whole);
    EXPECT_NE(flat.find("Hour=\"23\""), std::string::npos) << flat;
    EXPECT_NE(flat.find("server=\"other\""), std::string::npos) << flat;
}

// The user record needs its auth child to be there but not to be complete. The state of the rights
// is told by the flag inside the block, so a host has to look at both flags.
TEST(CfgDeviceRecords, AUserWithIncompleteRightsIsValidWithItsRightsBlockInvalid)
{
    CPacketQKUser user;
    user.SetCaption("zuserlst_3");
    // Nine of the ten rights are given; "rmanu", the last link of the chain, is missing.
    ASSERT_EQ(DecodeRecord(Doc("<zuserlst_3 name=\"admin\" psw=\"pw\" level=\"1\" bind=\"0\" mac=\"00:11\"><auth "
                               "local=\"1\" remote=\"2\" lprev=\"3\" lplay=\"4\" lptz=\"5\" lmanu=\"6\" rprev=\"7\" "
                               "rplay=\"8\" rptz=\"9\" /></zuserlst_3>"),
                           user),
              0u);
    EXPECT_EQ(user.m_Body.m_bValid, 1);
    EXPECT_EQ(user.m_Body.auth.m_bValid, 0);
    // The ninth right is kept as read while the tenth stays 0, so an invalid block can still hold
    // numbers.
    EXPECT_EQ(user.m_Body.auth.rptz, 9u);
    EXPECT_EQ(user.m_Body.auth.rmanu, 0u);
    // The user's own attributes are written in full, while the invalid rights shrink to an empty
    // auth element. None of the nine numbers read goes out.
    EXPECT_EQ(Flat(user), "<zuserlst_3 name=\"admin\" psw=\"pw\" level=\"1\" bind=\"0\" mac=\"00:11\"><auth /></zuserlst_3>");

    // The rights block, made valid by the host, is written first.
    user.m_Body.auth.m_bValid = 1;
    // The largest unsigned value is written as "-1", because the number goes out as a signed one.
    // Read back, that text sets all 32 bits again.
    user.m_Body.auth.rmanu = 0xFFFFFFFFu;
    const std::string flat = Flat(user);
    EXPECT_NE(flat.find("<auth local=\"1\""), std::string::npos) << flat;
    EXPECT_NE(flat.find("rmanu=\"-1\""), std::string::npos) << flat;
}

// These two records clear neither fields nor flag before they read. A flag of 1 after a partial
// decode may come from an earlier document, so only a fresh record tells whether this one was
// complete.
TEST(CfgDeviceRecords, InstallInfoAndRecordingPeriodResetNothingAndStopAtTheFirstMissingItem)
{
    // The chain runs com_name, com_num, Ins_Date, Main_Date. The first document is complete and
    // sets the flag that the second one then fails to clear.
    CPacketInstallInfo info;
    ASSERT_EQ(DecodeRecord(Doc("<ins_info com_name=\"a\" com_num=\"b\">" + TimeElement("Ins_Date", 1) +
                               TimeElement("Main_Date", 2) + "</ins_info>"),
                           info),
              0u);
    ASSERT_EQ(info.m_Body.m_bValid, 1);
    // Everything up to Ins_Date is replaced, and Main_Date is missing. The object now mixes "c"
    // and 2005 from this document with 2002 from the first.
    ASSERT_EQ(DecodeRecord(Doc("<ins_info com_name=\"c\" com_num=\"d\">" + TimeElement("Ins_Date", 5) + "</ins_info>"),
                           info),
              0u);
    EXPECT_EQ(info.m_Body.m_bValid, 1); // kept from before
    EXPECT_STREQ(info.m_Body.com_name, "c");
    EXPECT_EQ(info.Ins_Date.m_Body.Year, 2005);
    EXPECT_EQ(info.Main_Date.m_Body.Year, 2002);

    // A fresh record, as the flag of the one above would hide the failure. Without com_num the
    // chain ends before the dates, so Ins_Date is not read although it is there.
    CPacketInstallInfo noNumber;
    ASSERT_EQ(DecodeRecord(Doc("<ins_info com_name=\"c\">" + TimeElement("Ins_Date", 5) + "</ins_info>"), noNumber), 0u);
    EXPECT_EQ(noNumber.m_Body.m_bValid, 0);
    EXPECT_EQ(noNumber.Ins_Date.m_Body.Year, 0);

    // Sta_Date comes first in the chain. End_Date alone is therefore ignored, and its year stays 0
    // instead of 2006.
    CPacketRecordTimeInfo period;
    ASSERT_EQ(DecodeRecord(Doc("<Rec_tim_Info>" + TimeElement("End_Date", 6) + "</Rec_tim_Info>"), period), 0u);
    EXPECT_EQ(period.m_Body.m_bValid, 0);
    EXPECT_EQ(period.End_Date.m_Body.Year, 0);
    ASSERT_EQ(DecodeRecord(Doc("<Rec_tim_Info>" + TimeElement("Sta_Date", 5) + TimeElement("End_Date", 6) +
                               "</Rec_tim_Info>"),
                           period),
              0u);
    EXPECT_EQ(period.m_Body.m_bValid, 1);
    EXPECT_EQ(ChildNames(period), (std::vector<std::string>{"Sta_Date", "End_Date"}));
}

// The six numbers in the text below form a chain that is cleared on each decode. The two VGA
// numbers stand outside it: each is read on its own, replaced when present and kept when absent,
// and has no part in the valid flag.
TEST(CfgDeviceRecords, ChannelStateKeepsItsVgaNumbersAcrossDecodesThatLackThem)
{
    const std::string six = "Motion=\"1\" UseAuxVideoStream=\"2\" ViLost=\"3\" ChildVideoBitrate=\"4\" "
                            "RecordType=\"5\" VideoBitrate=\"6\"";
    CPacketChannelState state;
    state.SetCaption("ChannelStateArray_0");
    // Gives the VGA numbers values other than 0, so that the next decode, which lacks them, has
    // something to keep.
    ASSERT_EQ(DecodeRecord(Doc("<ChannelStateArray_0 " + six + " UseVGAVideoStream=\"1\" VGAVideoBitrate=\"512\" />"),
                           state),
              0u);
    ASSERT_EQ(DecodeRecord(Doc("<ChannelStateArray_0 " + six + " />"), state), 0u);
    EXPECT_EQ(state.m_Body.m_bValid, 1);
    EXPECT_EQ(state.m_Body.VGAVideoBitrate, 512);
    // The kept numbers are also written again, so the encoded text has them although the last
    // document did not.
    EXPECT_NE(Flat(state).find("UseVGAVideoStream=\"1\" VGAVideoBitrate=\"512\""), std::string::npos);

    // The chain stops at ViLost, so VideoBitrate falls from 6 to 0. VGAVideoBitrate is still read
    // as 64, while UseVGAVideoStream, absent here, keeps its 1.
    ASSERT_EQ(DecodeRecord(Doc("<ChannelStateArray_0 Motion=\"1\" UseAuxVideoStream=\"2\" VGAVideoBitrate=\"64\" />"),
                           state),
              0u);
    EXPECT_EQ(state.m_Body.m_bValid, 0);
    EXPECT_EQ(state.m_Body.UseAuxVideoStream, 2);
    EXPECT_EQ(state.m_Body.VideoBitrate, 0);
    EXPECT_EQ(state.m_Body.VGAVideoBitrate, 64);
    EXPECT_EQ(state.m_Body.UseVGAVideoStream, 1);

    CPacketDeviceState device;
    // Item 7 is not in the document below. Its 77 would be lost if decoding the array cleared the
    // items that are not mentioned.
    device.ChannelStateArray[7].m_Body.RecordType = 77;
    ASSERT_EQ(DecodeRecord(Doc("<DeviceState><ChannelStateArray><ChannelStateArray_0 " + six +
                               " /></ChannelStateArray></DeviceState>"),
                           device),
              0u);
    EXPECT_EQ(device.m_Body.m_bValid, 1);
    EXPECT_EQ(device.ChannelStateArray[7].m_Body.RecordType, 77);
    // One item came in and 32 go out: the array is written at its full length, and an item without
    // valid data still takes its place as an element.
    EXPECT_EQ(ChildNames(device, "ChannelStateArray").size(), 32u);
}

// These containers are valid when any one member is present, even if that member is itself
// incomplete. An empty container element decodes without an error but leaves the flag at 0.
TEST(CfgDeviceRecords, MaintenanceAndCustomisationContainers)
{
    CPacketMaintenance maintenance;
    ASSERT_EQ(DecodeRecord(Doc("<Maintenance />"), maintenance), 0u);
    EXPECT_EQ(maintenance.m_Body.m_bValid, 0);
    // "Mode" is missing, so MaintenanceCommon is invalid, but its SySTime child is read all the
    // same and the container counts as valid.
    ASSERT_EQ(DecodeRecord(Doc("<Maintenance><MaintenanceCommon Enable=\"1\" WeekDayMask=\"3\">" +
                               TimeElement("SySTime", 4) + "</MaintenanceCommon></Maintenance>"),
                           maintenance),
              0u);
    EXPECT_EQ(maintenance.m_Body.m_bValid, 1);
    EXPECT_EQ(maintenance.MaintenanceCommon.m_Body.m_bValid, 0);
    EXPECT_EQ(maintenance.MaintenanceCommon.SySTime.m_Body.Year, 2004);

    CPacketDeviceCustom custom;
    // Alarm and HCResMode are both filled before a document that has neither. Alarm keeps its 5,
    // while HCResMode is cleared to 0, flag included.
    custom.Alarm.m_Body = {1, 5};
    custom.HCResMode.m_Body = {1, 2, 3};
    ASSERT_EQ(DecodeRecord(Doc("<DeviceCustom><User WorkMode=\"9\" /></DeviceCustom>"), custom), 0u);
    EXPECT_EQ(custom.m_Body.m_bValid, 1);
    EXPECT_EQ(custom.User.m_Body.WorkMode, 9);
    EXPECT_EQ(custom.Alarm.m_Body.WorkMode, 5);
    // This is the exception among the members: an absent HCResMode means invalid and zero, not
    // unchanged. Code that relies on partial documents has to send it each time.
    EXPECT_EQ(custom.HCResMode.m_Body.m_bValid, 0);
    EXPECT_EQ(custom.HCResMode.m_Body.Mode, 0);
    EXPECT_EQ(custom.HCResMode.m_Body.ChannelMask, 0u);
    // Every member is written, present or not, in this fixed order. The names are compared letter
    // for letter, "Maintenacce" included, since that is how the element is spelled in the text.
    EXPECT_EQ(ChildNames(custom), (std::vector<std::string>{"User", "Alarm", "Pic", "Email", "Record", "CMS", "AMS",
                                                            "NTP", "Storage", "Maintenacce", "HCResMode"}));
}

// The ratios are read as decimal fractions and written with six places, so 0.5 becomes "0.500000".
// The text changes on the way through, while the value stays the same.
TEST(CfgDeviceRecords, ThresholdCarriesRatiosAsFloatTextAndKeepsItsReservedWordZero)
{
    CPacketThreshold threshold;
    // No attribute carries this word, so the 0 expected afterwards can only come from the decode
    // clearing it.
    threshold.m_Body.Reserved = 5;
    ASSERT_EQ(DecodeRecord(Doc("<Threshold CPUUseRatio=\"0.5\" MemoryUseRatio=\"12.25\" DiskSpaceRatio=\"-1\" "
                               "DiskSpaceBalance=\"4294967295\" />"),
                           threshold),
              0u);
    EXPECT_EQ(threshold.m_Body.m_bValid, 1);
    EXPECT_EQ(threshold.m_Body.Reserved, 0u);
    EXPECT_FLOAT_EQ(threshold.m_Body.MemoryUseRatio, 12.25f);
    // 4294967295 does not fit a signed 32-bit number and comes back as 2147483647, the largest
    // that does. Balances above that limit do not survive a round trip.
    EXPECT_EQ(Flat(threshold), "<Threshold CPUUseRatio=\"0.500000\" MemoryUseRatio=\"12.250000\" "
                               "DiskSpaceRatio=\"-1.000000\" DiskSpaceBalance=\"2147483647\" />");
}

// Two separate rules meet here. The five numbers are a chain that stops at the first gap, while
// the 32 names are each looked up on their own; the group is valid only if both are complete, and
// PartitionCount does not lower the number of names needed.
TEST(CfgDeviceRecords, DiskGroupNeedsAllThirtyTwoNamesWhateverItsCount)
{
    std::string names;
    for (int k = 0; k < 32; ++k) {
        char attribute[48];
        // Letter and number together make each name unique: 18 gives "sds18", and 31 gives
        // "sdf31", as 31 % 26 is 5. The leading space separates the attribute from the one before
        // it.
        snprintf(attribute, sizeof(attribute), " PartitionList%02d=\"sd%c%d\"", k, 'a' + k % 26, k);
        names += attribute;
    }
    // The count says 2, yet all 32 names are sent and needed.
    const std::string five = "Enable=\"1\" BindChannelMask=\"15\" DataKeepTime=\"30\" GroupType=\"0\" PartitionCount=\"2\"";
    CPacketDiskGroup group;
    group.SetCaption("DiskGroupArray_0");
    ASSERT_EQ(DecodeRecord(Doc("<DiskGroupArray_0 " + five + names + " />"), group), 0u);
    EXPECT_EQ(group.m_Body.m_bValid, 1);
    EXPECT_STREQ(group.m_Body.PartitionList[31], "sdf31");
    const auto attrs = EncodedAttributes(group);
    // Five numbers and 32 names make 37, so the names take the indexes 5 to 36.
    ASSERT_EQ(attrs.size(), 37u);
    EXPECT_EQ(attrs[5].first, "PartitionList00");
    EXPECT_EQ(attrs[36], (std::pair<std::string, std::string>("PartitionList31", "sdf31")));

    // One name missing: the others read, the group not whole.
    std::string without17 = names;
    const size_t at = without17.find(" PartitionList17=");
    // Cuts one whole attribute: the inner search finds the opening quote, the outer one the
    // closing quote, and the length runs from the leading space to just past it. For "
    // PartitionList17=\"sdr17\"" that is 24 characters.
    without17.erase(at, without17.find('"', without17.find('"', at) + 1) + 1 - at);
    ASSERT_EQ(DecodeRecord(Doc("<DiskGroupArray_0 " + five + without17 + " />"), group), 0u);
    EXPECT_EQ(group.m_Body.m_bValid, 0);
    // The same object held "sdr17" here after the first decode, so the empty text shows that the
    // names are cleared before they are read.
    EXPECT_STREQ(group.m_Body.PartitionList[17], "");
    // The name after the gap is read, which a chain would not do.
    EXPECT_STREQ(group.m_Body.PartitionList[18], "sds18");
    EXPECT_EQ(Flat(group), "<DiskGroupArray_0 />");

    // No "Enable": the numbers stop, the names are still read.
    ASSERT_EQ(DecodeRecord(Doc("<DiskGroupArray_0 BindChannelMask=\"15\"" + names + " />"), group), 0u);
    EXPECT_EQ(group.m_Body.m_bValid, 0);
    // BindChannelMask is in the document as 15 but follows the missing "Enable" in the chain, so
    // it stays 0.
    EXPECT_EQ(group.m_Body.BindChannelMask, 0);
    EXPECT_STREQ(group.m_Body.PartitionList[0], "sda0");

    // A name longer than its field keeps 15 characters.
    CPacketDiskGroup longName;
    longName.SetCaption("G");
    std::string longNames = names;
    // Replaces only the value of the first name; "sda26" does not match the search text.
    longNames.replace(longNames.find("sda0"), 4, "abcdefghijklmnopqrstuvwxyz");
    ASSERT_EQ(DecodeRecord(Doc("<G " + five + longNames + " />"), longName), 0u);
    EXPECT_STREQ(longName.m_Body.PartitionList[0], "abcdefghijklmno");
}

// One member is enough to make the container valid, even an empty array element. Items that are
// not named in the document keep their values.
TEST(CfgDeviceRecords, StorageWritesItsThreeMembersWithEveryItem)
{
    CPacketStorageCfg storage;
    // Set by hand so that a decode which cleared the disks would show.
    storage.disk[3].m_Body.total = 7;
    ASSERT_EQ(DecodeRecord(Doc("<StorageCfg><DiskGroupArray /></StorageCfg>"), storage), 0u);
    EXPECT_EQ(storage.m_Body.m_bValid, 1);
    EXPECT_EQ(storage.disk[3].m_Body.total, 7u);
    // WorkMode and disk were not in the document and are written all the same, each array at its
    // full length.
    EXPECT_EQ(ChildNames(storage), (std::vector<std::string>{"WorkMode", "disk", "DiskGroupArray"}));
    const auto disks = ChildNames(storage, "disk");
    ASSERT_EQ(disks.size(), 16u);
    // Items are numbered from 0, so the last of 16 is disk_15.
    EXPECT_EQ(disks[15], "disk_15");
    EXPECT_EQ(ChildNames(storage, "DiskGroupArray").size(), 8u);

    // A disk without "magic": the fields before it as read, the rest 0.
    ASSERT_EQ(DecodeRecord(Doc("<StorageCfg><disk><disk_0 busid=\"2\" prod_type=\"ST1\" status=\"1\" total=\"9\" "
                               "aval=\"3\" type=\"1\" /></disk></StorageCfg>"),
                           storage),
              0u);
    EXPECT_EQ(storage.disk[0].m_Body.m_bValid, 0);
    EXPECT_EQ(storage.disk[0].m_Body.busid, 2u);
    EXPECT_STREQ(storage.disk[0].m_Body.prod_type, "ST1");
    // "total" is 9 in the document but comes after the missing "magic" in the chain, so it is not
    // read.
    EXPECT_EQ(storage.disk[0].m_Body.total, 0u);
}

// These records carry a second flag, Received, that rises and falls together with the valid flag.
// Both are set again on each decode of the record's own element.
TEST(CfgDeviceRecords, PlatformPartsSetTheirReceivedFlagWithTheValidFlag)
{
    CPacketVoiceParam voice;
    ASSERT_EQ(DecodeRecord(Doc("<VoiceParam AudioEncoder=\"g711\" Channel=\"1\" BitsPerSample=\"16\" "
                               "SamplesPerSec=\"8000\" />"),
                           voice),
              0u);
    EXPECT_EQ(voice.m_Body.m_bValid, 1);
    EXPECT_EQ(voice.m_Body.Received, 1u);
    // Decoded into the same object, now without "Channel". The encoder is replaced by "aac", and
    // SamplesPerSec drops from 8000 to 0 because it comes after the gap.
    ASSERT_EQ(DecodeRecord(Doc("<VoiceParam AudioEncoder=\"aac\" BitsPerSample=\"16\" SamplesPerSec=\"8000\" />"),
                           voice),
              0u);
    EXPECT_EQ(voice.m_Body.m_bValid, 0);
    EXPECT_EQ(voice.m_Body.Received, 0u);
    EXPECT_STREQ(voice.m_Body.AudioEncoder, "aac");
    EXPECT_EQ(voice.m_Body.SamplesPerSec, 0u);

    CPacketCMSStorage cms;
    ASSERT_EQ(DecodeRecord(Doc("<CMSStorage ManageHostAddress=\"10.0.0.1\" />"), cms), 0u);
    EXPECT_EQ(cms.m_Body.Received, 0u);
    // The address is read, but the port is missing, so it stays in memory only: the encode below
    // writes an empty element.
    EXPECT_STREQ(cms.m_Body.ManageHostAddress, "10.0.0.1");
    EXPECT_EQ(Flat(cms), "<CMSStorage />");

    CPacketTevo tevo;
    // Filled by hand and absent from the document below, so its flags and its NAT value must come
    // through the decode unchanged.
    tevo.NATStatus.m_Body = {1, 1, 4};
    ASSERT_EQ(DecodeRecord(Doc("<Tevo><DeviceID DeviceID=\"dev-1\" /></Tevo>"), tevo), 0u);
    EXPECT_EQ(tevo.m_Body.m_bValid, 1);
    EXPECT_EQ(tevo.DeviceID.m_Body.Received, 1u);
    EXPECT_EQ(tevo.NATStatus.m_Body.NAT, 4u);
    EXPECT_EQ(tevo.NATStatus.m_Body.Received, 1u);
    EXPECT_EQ(ChildNames(tevo), (std::vector<std::string>{"NATStatus", "VoiceParam", "CMSStorage", "DeviceID"}));

    CPacketProtocol protocol;
    // As with the other reserved words, a decode puts this one back to 0.
    protocol.m_Body.Reserved = 3;
    ASSERT_EQ(DecodeRecord(Doc("<Protocol ProtocolName=\"2\" />"), protocol), 0u);
    EXPECT_EQ(protocol.m_Body.m_bValid, 1);
    EXPECT_EQ(protocol.m_Body.Reserved, 0u);
}

// The switches are attributes of one child element, each named by its index. A switch that is not
// in the document keeps its value, and the record is valid as soon as the child element is there,
// however few switches it has.
TEST(CfgDeviceRecords, TheEncodingSwitchesKeepAMissingItem)
{
    CPacketDeviceInfoEx ex;
    ex.nEnableAVC[5] = 7;
    // Without the nEnableAVC child the decode still succeeds, but the record is not valid.
    ASSERT_EQ(DecodeRecord(Doc("<Velocodec />"), ex), 0u);
    EXPECT_EQ(ex.m_Body.m_bValid, 0);
    ASSERT_EQ(DecodeRecord(Doc("<Velocodec><nEnableAVC nEnableAVC_0=\"1\" nEnableAVC_31=\"-1\" /></Velocodec>"), ex), 0u);
    EXPECT_EQ(ex.m_Body.m_bValid, 1);
    EXPECT_EQ(ex.nEnableAVC[0], 1u);
    EXPECT_EQ(ex.nEnableAVC[5], 7u);
    // The last index is used to show that the whole range is read, and "-1" sets all 32 bits.
    EXPECT_EQ(ex.nEnableAVC[31], 0xFFFFFFFFu);
}

// Follows the same pattern as the other containers: any one member makes it valid, absent members
// are kept, and all members are written. The nested input and picture records are then checked on
// their own.
TEST(CfgDeviceRecords, AlarmContainerMarksAnyMemberAndWritesEveryItem)
{
    CPacketAlarmCfg alarm;
    alarm.AlarmOutArray[2].m_Body = {1, 30};
    ASSERT_EQ(DecodeRecord(Doc("<AlarmCfg><AlarmCapturePic CapPicCount=\"3\" CapPicIntervalTime=\"2\" Resolution=\"1\" "
                               "Quality=\"4\" /></AlarmCfg>"),
                           alarm),
              0u);
    EXPECT_EQ(alarm.m_Body.m_bValid, 1);
    EXPECT_EQ(alarm.AlarmOutArray[2].m_Body.AlarmOutDelay, 30);
    EXPECT_EQ(ChildNames(alarm),
              (std::vector<std::string>{"WorkMode", "AlarmInArray", "AlarmOutArray", "AlarmCapturePic",
                                        "SystemExceptionArray", "AlarmInAlias", "AlarmOutAlias", "AlarmInAlias_1",
                                        "AlarmOutAlias_1"}));
    // Each array name goes with the number of items written for it, whether or not they hold data:
    // 16 for the inputs and 8 for the outputs and exceptions.
    const struct {
        const char* array;
        size_t items;
    } arrays[] = {{"AlarmInArray", 16},  {"AlarmOutArray", 8},  {"SystemExceptionArray", 8}, {"AlarmInAlias", 16},
                  {"AlarmOutAlias", 8},  {"AlarmInAlias_1", 16}, {"AlarmOutAlias_1", 8}};
    for (const auto& a : arrays) {
        const auto items = ChildNames(alarm, a.array);
        ASSERT_EQ(items.size(), a.items) << a.array;
        // The last item's name is built from the array name and its index, so AlarmInArray ends in
        // AlarmInArray_15 and AlarmInAlias_1 in AlarmInAlias_1_15.
        EXPECT_EQ(items.back(), std::string(a.array) + "_" + std::to_string(a.items - 1));
    }

    // An input without its type: invalid, its children still read.
    CPacketAlarmInChannel input;
    input.SetCaption("AlarmInArray_0");
    // AlarmInType is the only attribute an input needs, and it is left out. Both children are
    // present, and they are read in spite of that.
    ASSERT_EQ(DecodeRecord(Doc("<AlarmInArray_0><HandleException HandleType=\"1\" RecordChannelMask=\"2\" "
                               "SnapshotChannelMask=\"3\" AlarmOutChannelMask=\"4\" ptza=\"a\" ptzid=\"b\" "
                               "MonitorMask=\"5\" /><AlarmInChannelTime SetType=\"1\" State=\"1\" /></AlarmInArray_0>"),
                           input),
              0u);
    EXPECT_EQ(input.m_Body.m_bValid, 0);
    EXPECT_EQ(input.HandleException.m_Body.m_bValid, 1);
    EXPECT_EQ(input.HandleException.m_Body.MonitorMask, 5);
    // The week text is one character long, so it fills the first slot of the first day only. The
    // slots behind it are set to 0 up to the last one, [6][47].
    EXPECT_EQ(input.AlarmInChannelTime.m_Body.Slot[0][0], 1);
    EXPECT_EQ(input.AlarmInChannelTime.m_Body.Slot[0][1], 0); // past a short week text: 0
    EXPECT_EQ(input.AlarmInChannelTime.m_Body.Slot[6][47], 0);

    // The picture record reads its two picture words first.
    CPacketAlarmCapturePic picture;
    // The reading order is Resolution, Quality, CapPicCount, CapPicIntervalTime. CapPicCount is
    // missing, so both picture words are kept, and the interval stays 0 although the document
    // gives 2.
    ASSERT_EQ(DecodeRecord(Doc("<AlarmCapturePic CapPicIntervalTime=\"2\" Resolution=\"1\" Quality=\"4\" />"), picture),
              0u);
    EXPECT_EQ(picture.m_Body.m_bValid, 0);
    EXPECT_EQ(picture.m_Body.Resolution, 1u);
    EXPECT_EQ(picture.m_Body.Quality, 4u);
    EXPECT_EQ(picture.m_Body.CapPicIntervalTime, 0);
}

// Only the valid flag is cleared before this record is read. A field that is missing keeps its
// earlier number, so an invalid record can mix values from two documents.
TEST(CfgDeviceRecords, SnapshotCapabilityResetsOnlyItsFlag)
{
    CPacketAlarmCfgEx ex;
    ASSERT_EQ(DecodeRecord(Doc("<alarm_cfg_ex><snapshot_cap resolution=\"3\" dyn_reso=\"65535\" /></alarm_cfg_ex>"), ex),
              0u);
    EXPECT_EQ(ex.m_Body.m_bValid, 1);
    EXPECT_EQ(ex.snapshot_cap.m_Body.dyn_reso, 65535);
    // The resolution changes from 3 to 4 while dyn_reso, now absent, stays 65535 from the decode
    // before.
    ASSERT_EQ(DecodeRecord(Doc("<alarm_cfg_ex><snapshot_cap resolution=\"4\" /></alarm_cfg_ex>"), ex), 0u);
    EXPECT_EQ(ex.snapshot_cap.m_Body.m_bValid, 0);
    EXPECT_EQ(ex.snapshot_cap.m_Body.resolution, 4);
    EXPECT_EQ(ex.snapshot_cap.m_Body.dyn_reso, 65535);
    CPacketSnapshotCap copy;
    // Assignment takes over the fields of an invalid record too, so the kept number reaches the
    // copy.
    copy = ex.snapshot_cap;
    EXPECT_EQ(copy.m_Body.dyn_reso, 65535);
}

// The container's flag is 1 from the start and stays so whatever is decoded. It says nothing about
// the content: to learn whether there is a block, a caller has to use Read and look at its result.
TEST(CfgDeviceRecords, TheOpaqueBlockTravelsAsBase64AndItsRecordStaysValid)
{
    CPacketAppFeatureCfg feature;
    EXPECT_EQ(feature.m_Body.m_bValid, 1);
    {
        kit_test::LogCapture log;
        // With no block stored the child element is still written, but without its attribute.
        EXPECT_EQ(Flat(feature), "<AppFeatureConfig><AppFeature /></AppFeatureConfig>");
    }
    // Three bytes make 24 bits, or four groups of six: 24, 22, 9 and 35, which Base64 writes as Y,
    // W, J and j. Three is also a length that needs no padding.
    ASSERT_EQ(feature.AppFeature.Write("abc", 3), 0u);
    EXPECT_EQ(Flat(feature), "<AppFeatureConfig><AppFeature AppFeature=\"YWJj\" /></AppFeatureConfig>");

    CPacketAppFeatureCfg got;
    ASSERT_EQ(DecodeRecord(Doc("<AppFeatureConfig><AppFeature AppFeature=\"YWJj\" /></AppFeatureConfig>"), got), 0u);
    char bytes[8] = {};
    uint32_t length = 0;
    // The size of the buffer goes in and the length of the decoded block comes out, here 3 of 8.
    ASSERT_EQ(got.AppFeature.Read(bytes, sizeof(bytes), &length), 0u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(bytes, length), "abc");

    // A document without the member, or without its attribute, leaves the flag but
    // never the earlier text: nothing reads back.
    const char* kWithout[] = {
        "<AppFeatureConfig />",
        "<AppFeatureConfig><Other AppFeature=\"YWJj\" /></AppFeatureConfig>",
        "<AppFeatureConfig><AppFeature /></AppFeatureConfig>",
    };
    // Three ways for the text to be missing: no child at all, a child of another name that has the
    // right attribute, and the right child without the attribute.
    for (const char* document : kWithout) {
        SCOPED_TRACE(document);
        // Loads "abc" again before each case. Without it the later cases would start from an empty
        // text, and one that was wrongly kept could not be noticed.
        ASSERT_EQ(DecodeRecord(Doc("<AppFeatureConfig><AppFeature AppFeature=\"YWJj\" /></AppFeatureConfig>"), got),
                  0u);
        kit_test::LogCapture log;
        ASSERT_EQ(DecodeRecord(Doc(document), got), 0u);
        EXPECT_EQ(got.m_Body.m_bValid, 1);
        ASSERT_NE(got.AppFeature.GetText(), nullptr);
        EXPECT_STREQ(got.AppFeature.GetText(), "");
        // Any number but 0 will do, as it proves that a failing Read sets the length itself and
        // does not leave the old one.
        length = 99;
        EXPECT_EQ(got.AppFeature.Read(bytes, sizeof(bytes), &length), 1u);
        EXPECT_EQ(length, 0u);
    }
}

// The field holds 10240 bytes, one of them for the terminator. A longer text is cut and still
// counts as valid, so the flag does not tell whether anything was lost.
TEST(CfgDeviceRecords, UserDefinedTextKeepsItsTextWhenMissingAndHoldsAtMost10239Characters)
{
    CPacketUserDefinedCfg data;
    const std::string longest(10239, 'x');
    // Sends 10241 characters; the last two, "yz", differ from the rest, so the comparison would
    // show them if they got in.
    ASSERT_EQ(DecodeRecord(Doc("<UserDefineCfg Data=\"" + longest + "yz\" />"), data), 0u);
    EXPECT_EQ(data.m_Body.m_bValid, 1);
    EXPECT_EQ(std::string(data.m_Body.Data), longest);
    // Without the attribute only the flag is cleared. The old text stays in memory, and the
    // invalid flag is what keeps it from being written below.
    ASSERT_EQ(DecodeRecord(Doc("<UserDefineCfg />"), data), 0u);
    EXPECT_EQ(data.m_Body.m_bValid, 0);
    EXPECT_EQ(std::string(data.m_Body.Data), longest);
    EXPECT_EQ(Flat(data), "<UserDefineCfg />");
}

} // namespace
