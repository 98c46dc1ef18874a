// What is particular to the records with members: chains that run through child
// records and arrays, members read whatever the attributes gave, records that
// keep their flag, the preview step's channel list, write orders of children,
// element names inside groups, and full-size documents.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cfgpicture/cfg_picture_classes.h"
#include "cfgrecords/cfg_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// Lies in the unnamed namespace, so it does not clash at link time with the helper of the same
// name in the host tests. The inner text is inserted unescaped.
std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// The element names of the children of the encoding's root, in order.
std::vector<std::string> ChildOrder(IPacketBase& record)
{
    // The encoding is parsed rather than searched, so names of deeper elements or of attributes
    // cannot slip into the list. The record's own element is the root, without a "Command" around
    // it.
    TiXmlDocument document;
    document.Parse(EncodeRecord(record).c_str());
    std::vector<std::string> names;
    // Without a root the list stays empty, and the comparison in the test then fails instead of a
    // null pointer being followed.
    if (const TiXmlElement* root = document.RootElement())
        for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
            names.emplace_back(e->Value());
    return names;
}

// The search goes on one character behind each hit, so overlapping hits count: "aa" is found twice
// in "aaa". The check of full-length texts relies on this.
size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// One digit for each slot of a week table of 7 rows with 48 slots: 7 * 48 = 336. The last digit,
// at index 335, lands in Slot[6][47].
const std::string kSchedule = "<sechdeule SetType=\"" + std::string(336, '1') + "\" State=\"1\" />";

// Gives the five attributes of one mask, so no test here fails for an incomplete mask by accident.
std::string Mask(int i) { return "<Shelter_" + std::to_string(i) +
                          " Enable=\"1\" HideAreaTopLeftX=\"1\" HideAreaTopLeftY=\"2\" HideAreaBottomRightX=\"3\" "
                          "HideAreaBottomRightY=\"4\" />"; }

// The array of masks has the same element name as the array of shelter items around it. In the
// documents below one "Shelter" therefore sits inside an item of another.
std::string Masks()
{
    std::string text = "<Shelter>";
    for (int i = 0; i < 8; ++i)
        text += Mask(i);
    return text + "</Shelter>";
}

// Entry i has the value base + i. Different bases keep the tables apart, so a value read from the
// wrong table would show.
std::string Codes(const char* name, int base)
{
    std::string text = std::string("<") + name;
    for (int i = 0; i < 32; ++i)
        text += std::string(" ") + name + "_" + std::to_string(i) + "=\"" + std::to_string(base + i) + "\"";
    return text + " />";
}

} // namespace

// ----- channel capabilities -------------------------------------------------

TEST(CfgPictureChannel, AShelterItemNeedsItsAttributeItsMasksAndItsSchedule)
{
    // The first row is complete; each of the others drops exactly one part: the schedule, the
    // "Enable" attribute or the masks.
    struct Row {
        std::string item;
        int32_t valid;
    } rows[] = {
        {"<Shelter_2 Enable=\"1\">" + Masks() + kSchedule + "</Shelter_2>", 1},
        {"<Shelter_2 Enable=\"1\">" + Masks() + "</Shelter_2>", 0},
        {"<Shelter_2>" + Masks() + kSchedule + "</Shelter_2>", 0},
        {"<Shelter_2 Enable=\"1\">" + kSchedule + "</Shelter_2>", 0},
    };
    for (const Row& row : rows) {
        // A new record for each row, so that nothing a previous row filled in can make an item
        // look complete.
        auto camera = std::make_unique<CPacketAdvancedChannel>();
        // The four code tables are there in every row, which keeps the camera itself valid even
        // when its shelter item is not.
        const std::string body = "<AdvancedCamera><Shelter>" + row.item + "</Shelter>" + Codes("Codec", 1) +
                                 Codes("CodecE", 2) + Codes("CodecV", 3) + Codes("CodecN", 4) + "</AdvancedCamera>";
        ASSERT_EQ(DecodeRecord(Doc(body), *camera), 0u);
        EXPECT_EQ(camera->m_Body.m_bValid, 1);
        EXPECT_EQ(camera->Shelter[2].m_Body.m_bValid, row.valid) << row.item;
        // Base 4 plus index 31.
        EXPECT_EQ(camera->CodecN[31], 35u);
        // An invalid item is written as its empty element; a valid one with the
        // schedule before the masks.
        const std::string text = EncodeRecord(*camera);
        if (row.valid == 1) {
            // The document had the masks first, so the order in the text comes from the encode and
            // not from what was read.
            EXPECT_LT(text.find("<sechdeule"), text.find("<Shelter_0 Enable"));
            EXPECT_EQ(camera->Shelter[2].sechdeule.m_Body.Slot[6][47], 1);
        } else {
            EXPECT_NE(text.find("<Shelter_2 />"), std::string::npos);
        }
    }
}

TEST(CfgPictureChannel, TheCameraChainStopsAtTheFirstMissingTable)
{
    auto camera = std::make_unique<CPacketAdvancedChannel>();
    // Set beforehand: the document has a "CodecE" table starting at 2, so a 77 after the decode
    // proves that the table was not read.
    camera->CodecE[0] = 77;
    const std::string body = "<AdvancedCamera><Shelter><Shelter_0 Enable=\"5\">" + Masks() + kSchedule +
                             "</Shelter_0></Shelter>" + Codes("CodecE", 2) + Codes("CodecV", 3) + "</AdvancedCamera>";
    // Success although a table is missing: the return value tells that the document could be
    // decoded, and the valid flag tells whether the record is complete.
    ASSERT_EQ(DecodeRecord(Doc(body), *camera), 0u);
    EXPECT_EQ(camera->m_Body.m_bValid, 0);
    EXPECT_EQ(camera->Shelter[0].m_Body.Enable, 5u); // read before the missing "Codec"
    EXPECT_EQ(camera->CodecE[0], 77u);               // after it: not read
    // The document offers 3 for this entry; 0 is what the new record held.
    EXPECT_EQ(camera->CodecV[0], 0u);
}

TEST(CfgPictureChannel, TablesKeepWhatAReplyLacks)
{
    auto table = std::make_unique<CPacketVXResolutionAndFrameCapTable>();
    std::string full = "<ResAndFrameTable><ResAndFrame>";
    // All 32 items are filled first, so the second decode has earlier values that it could keep or
    // destroy.
    for (int i = 0; i < 32; ++i)
        full += "<ResAndFrame_" + std::to_string(i) + " MainStreamRes=\"" + std::to_string(i) +
                "\" MainMaxFrame=\"25\" AuxStreamRes=\"3\" AuxMaxFrame=\"15\" />";
    full += "</ResAndFrame></ResAndFrameTable>";
    ASSERT_EQ(DecodeRecord(Doc(full), *table), 0u);
    // Fatal, because the checks on item 7 after the second decode mean nothing unless it was
    // filled here.
    ASSERT_EQ(table->ResAndFrame[7].m_Body.MainStreamRes, 7);

    // Two items only, the second without its auxiliary stream.
    ASSERT_EQ(DecodeRecord(Doc("<ResAndFrameTable><ResAndFrame><ResAndFrame_0 MainStreamRes=\"9\" MainMaxFrame=\"9\" "
                               "AuxStreamRes=\"9\" AuxMaxFrame=\"9\" /><ResAndFrame_1 MainStreamRes=\"8\" "
                               "MainMaxFrame=\"8\" /></ResAndFrame></ResAndFrameTable>"),
                           *table),
              0u);
    EXPECT_EQ(table->m_Body.m_bValid, 1);
    EXPECT_EQ(table->ResAndFrame[0].m_Body.AuxMaxFrame, 9);
    // The attributes are read in order up to the first gap: item 1 takes its two main values, then
    // lacks "AuxStreamRes" and ends up invalid with a mix of new and old numbers.
    EXPECT_EQ(table->ResAndFrame[1].m_Body.m_bValid, 0);
    EXPECT_EQ(table->ResAndFrame[1].m_Body.MainMaxFrame, 8);
    EXPECT_EQ(table->ResAndFrame[1].m_Body.AuxStreamRes, 3); // kept
    EXPECT_EQ(table->ResAndFrame[7].m_Body.m_bValid, 1);     // not in the reply: untouched
    EXPECT_EQ(table->ResAndFrame[7].m_Body.MainStreamRes, 7);
    // The array's own answer for item 7 is false while the item's m_bValid is still 1. The two are
    // separate, and code that asks which items a reply brought must not take one for the other.
    EXPECT_FALSE(table->ResAndFrame.IsValid(7));

    // Without its array the table is invalid and written empty.
    ASSERT_EQ(DecodeRecord(Doc("<ResAndFrameTable />"), *table), 0u);
    EXPECT_EQ(table->m_Body.m_bValid, 0);
    EXPECT_EQ(EncodeRecord(*table).find("<ResAndFrameTable />") != std::string::npos, true);
}

TEST(CfgPictureChannel, ABitrateItemWithoutItsArrayKeepsItsResolutionAndStaysInvalid)
{
    auto table = std::make_unique<CPacketVXResolutionAndBitrateCapTable>();
    // Item 0 has its attribute but no inner array; item 1 has an inner array with a single entry,
    // the last one.
    ASSERT_EQ(DecodeRecord(Doc("<ResAndBitrateTable><ResAndBitrate><ResAndBitrate_0 Res=\"6\" /><ResAndBitrate_1 "
                               "Res=\"7\"><BitrateInfo><BitrateInfo_15 BasicBitrate=\"1\" MaxBitrate=\"2\" "
                               "MaxFrame=\"3\" /></BitrateInfo></ResAndBitrate_1></ResAndBitrate></ResAndBitrateTable>"),
                           *table),
              0u);
    EXPECT_EQ(table->ResAndBitrate[0].m_Body.Res, 6);
    EXPECT_EQ(table->ResAndBitrate[0].m_Body.m_bValid, 0);
    // One entry is enough here: the item needs its array to be present, not full.
    EXPECT_EQ(table->ResAndBitrate[1].m_Body.m_bValid, 1);
    EXPECT_EQ(table->ResAndBitrate[1].BitrateInfo[15].m_Body.MaxFrame, 3);
}

TEST(CfgPictureChannel, TheExtendedTableWrites512ItemsAndFitsTheCommandDocument)
{
    auto table = std::make_unique<CPacketVXResolutionAndFrameCapTableEx>();
    // Nothing is decoded into this record, so its flag is set by hand; an invalid table would be
    // written as an empty element and test nothing.
    table->m_Body.m_bValid = 1;
    // Every second item only, so that 256 full and 256 empty items alternate.
    for (int i = 0; i < 512; i += 2) {
        auto& body = table->ResAndFrame[i].m_Body;
        // The smallest 32-bit number, which has the longest decimal text with 11 characters. It is
        // written as a subtraction because 2147483648 does not fit an int literal.
        body = tagVXResolutionAndFrameCapBody{1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1};
    }
    const std::string text = EncodeRecord(*table);
    // The underscore in the pattern leaves out the array element and the table element, whose
    // names start the same way.
    EXPECT_EQ(Count(text, "<ResAndFrame_"), 512u);
    EXPECT_EQ(Count(text, "MainStreamRes=\"-2147483648\""), 256u);
    EXPECT_NE(text.find("<ResAndFrame_511 />"), std::string::npos);
    EXPECT_LT(text.size(), 524252u);

    auto decoded = std::make_unique<CPacketVXResolutionAndFrameCapTableEx>();
    // The first line of the encoding is cut off before the rest is put inside a "Command" element.
    ASSERT_EQ(DecodeRecord(Doc(text.substr(text.find('\n') + 1)), *decoded), 0u);
    // 510 is the last item that was filled and 511 the last one of all, so both kinds are checked
    // at the far end.
    EXPECT_EQ(decoded->ResAndFrame[510].m_Body.AuxMaxFrame, -2147483647 - 1);
    EXPECT_EQ(decoded->ResAndFrame[511].m_Body.m_bValid, 0);
}

// ----- stream push -----------------------------------------------------------

TEST(CfgPicturePush, AnyOneArrayMakesTheWholeValidAndTheAttributesAreAlwaysRead)
{
    auto push = std::make_unique<CPacketRTMPPushAllCfg>();
    // Set in an array the document does not mention, to see whether the decode clears it.
    push->MainCfg[4].m_Body.enable = 9;
    // One of the six arrays is given, and not the first, so the read must go on past the absent
    // ones.
    ASSERT_EQ(DecodeRecord(Doc("<RTMPPushCfg support_dyn=\"1\" enable_dyn=\"2\" push_url_server=\"srv\"><Sub3Cfg>"
                               "<Sub3Cfg_1 addr=\"a\" user=\"u\" psw=\"p\" enable=\"1\" status=\"2\" playurl=\"x\" />"
                               "</Sub3Cfg></RTMPPushCfg>"),
                           *push),
              0u);
    EXPECT_EQ(push->m_Body.m_bValid, 1);
    EXPECT_EQ(push->m_Body.enable_dyn, 2);
    EXPECT_STREQ(push->m_Body.push_url_server, "srv");
    EXPECT_EQ(push->Sub3Cfg[1].m_Body.status, 2u);
    EXPECT_EQ(push->MainCfg[4].m_Body.enable, 9u); // the other arrays keep their items
    const std::vector<std::string> arrays = {"MainCfg", "Sub1Cfg", "Sub2Cfg", "Sub3Cfg", "Sub4Cfg", "Sub5Cfg"};
    // Once the whole is valid, all six array elements are written, although only one was read.
    EXPECT_EQ(ChildOrder(*push), arrays);

    // Without any array: invalid, yet the attributes are taken.
    ASSERT_EQ(DecodeRecord(Doc("<RTMPPushCfg support_dyn=\"7\" />"), *push), 0u);
    EXPECT_EQ(push->m_Body.m_bValid, 0);
    EXPECT_EQ(push->m_Body.support_dyn, 7);
    EXPECT_STREQ(push->m_Body.push_url_server, "srv");
}

TEST(CfgPicturePush, TheFullSizeDocumentFitsTheCommandDocument)
{
    auto push = std::make_unique<CPacketRTMPPushAllCfg>();
    push->m_Body.m_bValid = 1;
    // The last byte of each text is left out of the fill, as it has to remain the NUL that ends
    // the text.
    memset(push->m_Body.push_url_server, 'u', sizeof(push->m_Body.push_url_server) - 1);
    // Pointers in the list, so that the loop fills the record's own arrays and not copies of them.
    for (auto* array : {&push->MainCfg, &push->Sub1Cfg, &push->Sub2Cfg, &push->Sub3Cfg, &push->Sub4Cfg, &push->Sub5Cfg})
        for (int i = 0; i < 32; ++i) {
            tagRTMPPushCfgBody& b = (*array)[i].m_Body;
            b.m_bValid = 1;
            // The top bit alone; the document writes such a word as the signed number -2147483648,
            // the longest form there is.
            b.enable = b.status = 0x80000000u;
            memset(b.addr, 'a', sizeof(b.addr) - 1);
            memset(b.user, 'b', sizeof(b.user) - 1);
            memset(b.psw, 'c', sizeof(b.psw) - 1);
            memset(b.playurl, 'd', sizeof(b.playurl) - 1);
        }
    const std::string text = EncodeRecord(*push);
    // 6 arrays of 32 items make 192.
    EXPECT_EQ(Count(text, "status=\"-2147483648\" enable=\"-2147483648\""), 192u);
    // Count takes overlapping hits, so a run of 512 letters would count twice. Exactly 192 means
    // that each address was written with 511 letters, neither cut nor run on into the next field.
    EXPECT_EQ(Count(text, std::string(511, 'a')), 192u);
    EXPECT_LT(text.size(), 524252u);
}

// ----- front and source devices -------------------------------------------------

TEST(CfgPictureFront, TheSourceLoginIsReadWhateverTheNumbersGave)
{
    auto sources = std::make_unique<CPacketSourceDevInfoCfg>();
    // The item starts out valid with numbers of its own, so the checks can tell a cleared value
    // from one that was merely never set.
    sources->SourceDevInfo[2].m_Body = tagSourceDevInfoBody{1, 4, 5};
    // "VideoInNumber" is absent, which makes the numbers incomplete, while the login element is
    // complete.
    ASSERT_EQ(DecodeRecord(Doc("<SourceDevInfoCfg><SourceDevInfo><SourceDevInfo_2 Enable=\"3\"><UserLoginInfo "
                               "ServerIP=\"10.0.0.1\" CommandPort=\"6000\" UName=\"u\" UPass=\"p\" />"
                               "</SourceDevInfo_2></SourceDevInfo></SourceDevInfoCfg>"),
                           *sources),
              0u);
    const CPacketSourceDevInfo& item = sources->SourceDevInfo[2];
    EXPECT_EQ(sources->m_Body.m_bValid, 1);
    EXPECT_EQ(item.m_Body.m_bValid, 0);
    EXPECT_EQ(item.m_Body.Enable, 3);
    // Not kept, unlike the items of the capability tables: the earlier 5 is gone, since this
    // record is emptied before it is read.
    EXPECT_EQ(item.m_Body.VideoInNumber, 0u); // cleared by the decode
    // The login has its own flag and can be valid inside an item that is not, so both flags matter
    // to a reader.
    EXPECT_EQ(item.UserLoginInfo.m_Body.m_bValid, 1);
    EXPECT_EQ(item.UserLoginInfo.m_Body.CommandPort, 6000u);

    // A valid source whose login is not valid: the numbers and an empty login element.
    auto source = std::make_unique<CPacketSourceDevInfo>();
    // An item encoded by itself has to be given its element name, which carries the index.
    source->SetCaption("SourceDevInfo_0");
    source->m_Body = tagSourceDevInfoBody{1, 1, 2};
    EXPECT_NE(EncodeRecord(*source).find("<SourceDevInfo_0 Enable=\"1\" VideoInNumber=\"2\">\n    <UserLoginInfo />"),
              std::string::npos);
}

TEST(CfgPictureFront, TheUidOfAFrontDeviceIsReadAndCopiedWithTheRest)
{
    auto list = std::make_unique<CPacketFrontDeviceList>();
    // "Mac" is left out. It stands between "IP" and "DevType" in the order of reading.
    ASSERT_EQ(DecodeRecord(Doc("<FrontDevList><FrontDevChannel><FrontDevChannel_0 DevName=\"n\" User=\"u\" "
                               "Password=\"p\" IP=\"i\" DevType=\"1\" ProtocolType=\"2\" FrontDevChan=\"3\" "
                               "DevPort=\"4\" Action=\"5\" DevUID=\"uid\" /></FrontDevChannel></FrontDevList>"),
                           *list),
              0u);
    EXPECT_EQ(list->m_Body.m_bValid, 1);
    EXPECT_EQ(list->FrontDevChannel[0].m_Body.m_bValid, 0); // no "Mac"
    EXPECT_STREQ(list->FrontDevChannel[0].m_Body.IP, "i");
    // The document says 1, but the read stopped at the missing "Mac".
    EXPECT_EQ(list->FrontDevChannel[0].m_Body.DevType, 0u);
    // "DevUID" comes last in the document and is still taken, so it does not depend on the
    // attributes before it.
    EXPECT_STREQ(list->FrontDevChannel[0].m_Body.DevUID, "uid");

    auto copy = std::make_unique<CPacketFrontDeviceList>();
    // The copied item is an invalid one, so the copy must take its fields whatever the flag says.
    ASSERT_EQ(list->CopyTo(copy.get()), 0u);
    EXPECT_STREQ(copy->FrontDevChannel[0].m_Body.DevUID, "uid");
    EXPECT_EQ(ChildOrder(*copy), std::vector<std::string>{"FrontDevChannel"});
}

// ----- display outputs ----------------------------------------------------------

TEST(CfgPictureDisplay, ListsReadTheirItemsWithoutTheirCountAndTheGroupKeepsItsFlag)
{
    // A complete list of 8 items, but without the "VGACount" attribute on the element around them.
    std::string vga = "<VGAParaCfg><VGAPara>";
    for (int i = 0; i < 8; ++i)
        vga += "<VGAPara_" + std::to_string(i) + " Resolution=\"1\" ResolutionCap=\"2\" DeviceIndex=\"" +
               std::to_string(i) + "\" />";
    vga += "</VGAPara></VGAParaCfg>";
    auto display = std::make_unique<CPacketDispDevCfg>();
    ASSERT_EQ(DecodeRecord(Doc("<DispDevCfg>" + vga + "</DispDevCfg>"), *display), 0u);
    // The group is valid as soon as a child element is there, even when that child itself ends up
    // invalid, as the next check shows. A reader must look at the child's flag as well.
    EXPECT_EQ(display->m_Body.m_bValid, 1);
    EXPECT_EQ(display->VGAParaCfg.m_Body.m_bValid, 0); // no "VGACount"
    EXPECT_EQ(display->VGAParaCfg.VGAPara[7].m_Body.m_bValid, 1);
    EXPECT_EQ(display->VGAParaCfg.VGAPara[7].m_Body.DeviceIndex, 7u);

    // Neither child: the flag stays as it was.
    ASSERT_EQ(DecodeRecord(Doc("<DispDevCfg />"), *display), 0u);
    EXPECT_EQ(display->m_Body.m_bValid, 1);

    // Only the TV list, into a fresh group; the VGA list is written empty.
    auto fresh = std::make_unique<CPacketDispDevCfg>();
    ASSERT_EQ(DecodeRecord(Doc("<DispDevCfg><VOOutCfg TVCount=\"3\"><VOOut /></VOOutCfg></DispDevCfg>"), *fresh), 0u);
    EXPECT_EQ(fresh->m_Body.m_bValid, 1);
    EXPECT_EQ(fresh->VGAParaCfg.m_Body.m_bValid, 0);
    const std::string text = EncodeRecord(*fresh);
    EXPECT_NE(text.find("<VGAParaCfg />"), std::string::npos);
    EXPECT_EQ(Count(text, "<VOOut_"), 8u); // a count of 3 still writes all 8
}

// ----- preview and monitor resolutions --------------------------------------------

TEST(CfgPicturePreview, TheChannelListMovesThroughTheArrayAroundEachDecodeAndEncode)
{
    auto cruise = std::make_unique<CPacketPreviewList>();
    // A reference into the record, so the checks after each later decode see the current step.
    CPacketPreviewNode& step = cruise->list[0];
    for (int i = 0; i < 64; ++i)
        step.ch[i] = 500 + i; // what the array held
    // Only the first four of the 64 channels are in the document.
    ASSERT_EQ(DecodeRecord(Doc("<PreviewCruise begin_index=\"70000\"><list><list_0 bEnable=\"1\" scrtype=\"2\" "
                               "duration=\"3\" Page=\"4\" MonitorIndex=\"5\"><ch ch_0=\"10\" ch_1=\"11\" ch_2=\"12\" "
                               "ch_3=\"13\" /></list_0></list></PreviewCruise>"),
                           *cruise),
              0u);
    EXPECT_EQ(cruise->m_Body.m_bValid, 1);
    EXPECT_EQ(cruise->m_Body.begin_index, 70000u);
    EXPECT_EQ(step.m_Body.m_bValid, 1);
    EXPECT_EQ(step.m_Body.Page, 4);
    EXPECT_EQ(step.m_Body.duration, 3);
    EXPECT_EQ(step.m_Body.Channel[3], 13);
    // The list is filled from the whole array after the read: places 0 to 3 are new, and place 4
    // brings along 500 + 4.
    EXPECT_EQ(step.m_Body.Channel[4], 504); // the array's earlier number

    // The translation changes the list; the encode writes it.
    step.m_Body.Channel[63] = 77;
    const std::string text = EncodeRecord(*cruise);
    EXPECT_NE(text.find("ch_63=\"77\""), std::string::npos);
    EXPECT_NE(text.find("<PreviewCruise begin_index=\"70000\" monitor_index=\"0\">"), std::string::npos);
    // Step 1 was never filled and is written as its empty element.
    EXPECT_NE(text.find("<list_1 />"), std::string::npos);

    // A step without "Page": invalid, the list untouched, "ch" not read.
    ASSERT_EQ(DecodeRecord(Doc("<PreviewCruise begin_index=\"1\"><list><list_0 bEnable=\"7\" scrtype=\"7\" "
                               "duration=\"7\" MonitorIndex=\"7\"><ch ch_0=\"99\" /></list_0></list></PreviewCruise>"),
                           *cruise),
              0u);
    EXPECT_EQ(step.m_Body.m_bValid, 0);
    // Comes before "Page" and is new, while MonitorIndex comes after it and still has the 5 of the
    // first decode.
    EXPECT_EQ(step.m_Body.duration, 7);
    EXPECT_EQ(step.m_Body.MonitorIndex, 5);
    EXPECT_EQ(step.m_Body.Channel[0], 10);
    // The array is unchanged too: 99 was in the document, but the channel element is not reached
    // once the attributes failed.
    EXPECT_EQ(step.ch[0], 10);
}

TEST(CfgPicturePreview, TheMonitorIndexIsReadOnItsOwnAfterTheSteps)
{
    auto cruise = std::make_unique<CPacketPreviewList>();
    // Without "begin_index" the record is invalid, yet its monitor index is taken.
    ASSERT_EQ(DecodeRecord(Doc("<PreviewCruise monitor_index=\"3\"><list /></PreviewCruise>"), *cruise), 0u);
    EXPECT_EQ(cruise->m_Body.m_bValid, 0);
    EXPECT_EQ(cruise->m_Body.monitor_index, 3u);
    // The other way round: valid without "monitor_index", and the 3 is left from the decode
    // before. A reader cannot tell from the flag whether this number came with the reply.
    ASSERT_EQ(DecodeRecord(Doc("<PreviewCruise begin_index=\"2\"><list /></PreviewCruise>"), *cruise), 0u);
    EXPECT_EQ(cruise->m_Body.m_bValid, 1);
    EXPECT_EQ(cruise->m_Body.monitor_index, 3u);
}

TEST(CfgPicturePreview, AMonitorNeedsItsTextsBeforeItsResolutions)
{
    auto caps = std::make_unique<CPacketMonitorResolutionCapList>();
    // Monitor 1 lacks "type" but has a resolution, which shows whether the read goes on to the
    // array after a missing text.
    ASSERT_EQ(DecodeRecord(Doc("<MonitorResolutionCap><Monitor><Monitor_0 type=\"t\" desc=\"d\"><MonitorResolution>"
                               "<MonitorResolution_31 desc=\"1920x1080\" /></MonitorResolution></Monitor_0>"
                               "<Monitor_1 desc=\"d\"><MonitorResolution><MonitorResolution_0 desc=\"x\" />"
                               "</MonitorResolution></Monitor_1></Monitor></MonitorResolutionCap>"),
                           *caps),
              0u);
    EXPECT_EQ(caps->m_Body.m_bValid, 1);
    EXPECT_EQ(caps->Monitor[0].m_Body.m_bValid, 1);
    EXPECT_STREQ(caps->Monitor[0].MonitorResolution[31].m_Body.desc, "1920x1080");
    EXPECT_EQ(caps->Monitor[1].m_Body.m_bValid, 0);
    EXPECT_STREQ(caps->Monitor[1].MonitorResolution[0].m_Body.desc, ""); // not read

    // The assignment has to carry the nested arrays along; comparing the encodings checks all
    // levels at once.
    auto copy = std::make_unique<CPacketMonitorResolutionCapList>();
    *copy = *caps;
    EXPECT_EQ(EncodeRecord(*copy), EncodeRecord(*caps));
}

// ----- camera and recorder picture --------------------------------------------------

TEST(CfgPictureImage, CameraAndRecorderGroupsNameTheirPartsApart)
{
    // Holds both spellings of the day and night element. The camera group must take the one with
    // the prefix and pass over the lower-case one, which belongs to recorders.
    const std::string camera = "<ipc_isp><IPC_DayNight mode=\"1\" start_hour=\"2\" start_min=\"3\" start_sec=\"4\" "
                               "stop_hour=\"5\" stop_min=\"6\" stop_sec=\"7\" /><daynight mode=\"9\" /></ipc_isp>";
    auto isp = std::make_unique<CPacketIPCISPCfg>();
    // The colour part is made valid before the decode, so the test can see that an absent part
    // loses neither its values nor its flag.
    isp->Color.m_Body.m_bValid = 1;
    isp->Color.m_Body.bright = 42;
    ASSERT_EQ(DecodeRecord(Doc(camera), *isp), 0u);
    EXPECT_EQ(isp->m_Body.m_bValid, 1);
    EXPECT_EQ(isp->DayNight.m_Body.stop_sec, 7);
    EXPECT_EQ(isp->Color.m_Body.bright, 42); // not in the reply: kept, flag included
    EXPECT_EQ(isp->Color.m_Body.m_bValid, 1);
    // All five parts are written although the document brought one. The first name is in lower
    // case, unlike the other four.
    const std::vector<std::string> cameraOrder = {"ipc_basic", "IPC_Color", "IPC_Exposure", "IPC_DayNight",
                                                  "IPC_WhiteBalance"};
    EXPECT_EQ(ChildOrder(*isp), cameraOrder);

    // A recorder channel knows only the lower-case names.
    auto recorder = std::make_unique<CPacketNVRISPCfg>();
    // Channel 0 uses the camera's element name and channel 1 the recorder's, with nothing else to
    // make channel 0 fail.
    ASSERT_EQ(DecodeRecord(Doc("<Nvr_Isp><IpcIspChannel><IpcIspChannel_0><IPC_Color auto_bright=\"1\" /></IpcIspChannel_0>"
                               "<IpcIspChannel_1><color auto_bright=\"1\" bright=\"2\" contrast=\"3\" saturation=\"4\" "
                               "chroma=\"5\" sharpness=\"6\" /></IpcIspChannel_1></IpcIspChannel></Nvr_Isp>"),
                           *recorder),
              0u);
    EXPECT_EQ(recorder->m_Body.m_bValid, 1);
    // "IPC_Color" is unknown to a recorder channel, so no part of it is found and it stays
    // invalid.
    EXPECT_EQ(recorder->IpcIspChannel[0].m_Body.m_bValid, 0);
    EXPECT_EQ(recorder->IpcIspChannel[1].m_Body.m_bValid, 1);
    EXPECT_EQ(recorder->IpcIspChannel[1].Color.m_Body.sharpness, 6);
    const std::vector<std::string> recorderOrder = {"basic", "color", "exposure", "daynight", "white_balance"};
    // Set by hand, because an invalid channel would be written empty and have no children to list.
    recorder->IpcIspChannel[5].m_Body.m_bValid = 1;
    recorder->IpcIspChannel[5].SetCaption("IpcIspChannel_5");
    EXPECT_EQ(ChildOrder(recorder->IpcIspChannel[5]), recorderOrder);
}

TEST(CfgPictureImage, ARecorderRecordKeepsTheChannelsAReplyLacksAndWritesAll32)
{
    auto color = std::make_unique<CPacketNVRColor>();
    // Channel 9 is not among the four that the document brings.
    color->IpcColorChannel[9].m_Body.chroma = 3;
    std::string body = "<Nvr_Color><IpcColorChannel>";
    for (int i = 0; i < 4; ++i)
        body += "<IpcColorChannel_" + std::to_string(i) +
                " auto_bright=\"1\" bright=\"2\" contrast=\"3\" saturation=\"4\" chroma=\"5\" sharpness=\"6\" />";
    ASSERT_EQ(DecodeRecord(Doc(body + "</IpcColorChannel></Nvr_Color>"), *color), 0u);
    EXPECT_EQ(color->m_Body.m_bValid, 1);
    // The last of the four channels sent.
    EXPECT_EQ(color->IpcColorChannel[3].m_Body.m_bValid, 1);
    EXPECT_EQ(color->IpcColorChannel[9].m_Body.chroma, 3);
    const std::string text = EncodeRecord(*color);
    // The underscore keeps the array element itself out of the count.
    EXPECT_EQ(Count(text, "<IpcColorChannel_"), 32u);
    EXPECT_NE(text.find("<IpcColorChannel_31 />"), std::string::npos);

    // Only the record's own flag falls when the array is absent. The channels keep their flags, so
    // they are to be read only after the record's flag has been checked.
    ASSERT_EQ(DecodeRecord(Doc("<Nvr_Color />"), *color), 0u);
    EXPECT_EQ(color->m_Body.m_bValid, 0);
    EXPECT_EQ(color->IpcColorChannel[3].m_Body.m_bValid, 1);
}

// ----- processor templates, extended settings, regions ---------------------------------

TEST(CfgPictureIsp, ATemplateTakesEachPartOnItsOwnAndWritesTheModeLast)
{
    auto isp = std::make_unique<CPacketIspTemplateCfg>();
    // Set beforehand in a part the document leaves out.
    isp->Template[0].ExposalCfg.m_Body.LensType = 4;
    ASSERT_EQ(DecodeRecord(Doc("<NXP8850ISPCfg><ISPCommon WorkMode=\"1\" VideoColor=\"2\" VideoOrientation=\"3\" "
                               "InputFrequency=\"50\" /><Template><Template_0><AEMode Mode=\"2\" /></Template_0>"
                               "</Template></NXP8850ISPCfg>"),
                           *isp),
              0u);
    EXPECT_EQ(isp->m_Body.m_bValid, 1);
    // One part, the last in the order, is enough to make a template valid; the absent ones do not
    // stop the read.
    EXPECT_EQ(isp->Template[0].m_Body.m_bValid, 1);
    EXPECT_EQ(isp->Template[0].AEMode.m_Body.Mode, 2);
    EXPECT_EQ(isp->Template[0].ExposalCfg.m_Body.LensType, 4);
    const std::vector<std::string> order = {"AEWindow", "ExposalCfg", "WhiteBalanceCfg", "DeNosieCfg", "AEMode"};
    // The name has to be set before the template is encoded alone, outside its array.
    isp->Template[0].SetCaption("Template_0");
    EXPECT_EQ(ChildOrder(isp->Template[0]), order);

    auto copy = std::make_unique<CPacketIspTemplateCfg>();
    ASSERT_EQ(isp->CopyTo(copy.get()), 0u);
    EXPECT_EQ(copy->ISPCommon.m_Body.InputFrequency, 50);

    // Without "ISPCommon" the templates are not read and the flag stays as it was.
    ASSERT_EQ(DecodeRecord(Doc("<NXP8850ISPCfg><Template><Template_0><AEMode Mode=\"9\" /></Template_0></Template>"
                               "</NXP8850ISPCfg>"),
                           *isp),
              0u);
    EXPECT_EQ(isp->m_Body.m_bValid, 1);
    EXPECT_EQ(isp->Template[0].AEMode.m_Body.Mode, 2);
}

TEST(CfgPictureIsp, WhiteBalanceGainsFollowTheModeAndKeepMissingItems)
{
    // red4 and blue0 are the values expected after the decode, where 40 and 30 stand for "not
    // touched".
    struct Row {
        const char* element;
        int32_t valid;
        int32_t red4, blue0;
    } rows[] = {
        {"<WhiteBalanceCfg WorkMode=\"1\"><RedGain RedGain_0=\"1\" RedGain_1=\"1\" RedGain_2=\"1\" RedGain_3=\"1\" "
         "RedGain_5=\"1\" /><BlueGain BlueGain_0=\"2\" /></WhiteBalanceCfg>",
         1, 40, 2},
        {"<WhiteBalanceCfg><RedGain RedGain_4=\"1\" /><BlueGain BlueGain_0=\"2\" /></WhiteBalanceCfg>", 0, 40, 30},
        {"<WhiteBalanceCfg WorkMode=\"1\"><BlueGain BlueGain_0=\"2\" /></WhiteBalanceCfg>", 0, 40, 30},
    };
    for (const Row& row : rows) {
        auto wb = std::make_unique<CPacketWhiteBalanceCfg>();
        // Values that appear in none of the documents, so a kept entry cannot be confused with one
        // that was read.
        wb->RedGain[4] = 40;
        wb->BlueGain[0] = 30;
        ASSERT_EQ(DecodeRecord(Doc(row.element), *wb), 0u);
        EXPECT_EQ(wb->m_Body.m_bValid, row.valid) << row.element;
        EXPECT_EQ(wb->RedGain[4], row.red4) << row.element;
        EXPECT_EQ(wb->BlueGain[0], row.blue0) << row.element;
    }
}

TEST(CfgPictureIsp, TheToneGroupAndTheExtendedArrayAreValidWithTheirMember)
{
    auto tone = std::make_unique<CPacketQK_IPC_TONE_ISP>();
    ASSERT_EQ(DecodeRecord(Doc("<IpcTone><IpcRgb2Yuv y_offset=\"1\" u_offset=\"2\" v_offset=\"3\" Matrix4=\"-5\" />"
                               "</IpcTone>"),
                           *tone),
              0u);
    EXPECT_EQ(tone->m_Body.m_bValid, 1);
    // The attribute carries its index in its name: "Matrix4" goes to entry 4, and the absent
    // neighbours do not stop it.
    EXPECT_EQ(tone->IpcRgb2Yuv.m_Body.Matrix[4], -5);
    EXPECT_EQ(tone->IpcRgb2Yuv.m_Body.Matrix[3], 0);
    // The group's flag falls to 0 when its member is absent, while the member keeps its own flag
    // of 1.
    ASSERT_EQ(DecodeRecord(Doc("<IpcTone />"), *tone), 0u);
    EXPECT_EQ(tone->m_Body.m_bValid, 0);
    EXPECT_EQ(tone->IpcRgb2Yuv.m_Body.m_bValid, 1);

    auto ex = std::make_unique<CPacketCommonISPExCfgArray>();
    // The last item of the array with a single attribute: the value is taken, the item stays
    // invalid, and the array around it is valid because it is present.
    ASSERT_EQ(DecodeRecord(Doc("<IspCfgEx><ComIspEx><ComIspEx_31 SupportDeFrog=\"1\" /></ComIspEx></IspCfgEx>"), *ex),
              0u);
    EXPECT_EQ(ex->m_Body.m_bValid, 1);
    EXPECT_EQ(ex->ComIspEx[31].m_Body.SupportDeFrog, 1);
    EXPECT_EQ(ex->ComIspEx[31].m_Body.m_bValid, 0);
}

TEST(CfgPictureIsp, RegionsReadEveryAttributeOnItsOwnAndStreamsNeedTheirArray)
{
    auto roi = std::make_unique<CPacketStreamROICfgArray>();
    // Refers into the record, so it shows the state after each of the two decodes.
    CPacketStreamROIChannel& channel = roi->StreamROIChannel[0];
    // A value in region 1 that the document does not mention; the region's other attributes do
    // come.
    channel.MainSteamROICfg.ROICfgChannel[1].m_Body.topx = 8;
    ASSERT_EQ(DecodeRecord(Doc("<DevROICfg><StreamROIChannel><StreamROIChannel_0 AreaMinVal=\"1\" AreaMaxVal=\"2\">"
                               "<MainSteamROICfg enable=\"1\"><ROICfgChannel><ROICfgChannel_1 Level=\"3\" topy=\"4\" />"
                               "<ROICfgChannel_2 /></ROICfgChannel></MainSteamROICfg><SubSteamROICfg enable=\"1\" />"
                               "</StreamROIChannel_0></StreamROIChannel></DevROICfg>"),
                           *roi),
              0u);
    EXPECT_EQ(roi->m_Body.m_bValid, 1);
    EXPECT_EQ(channel.m_Body.m_bValid, 1); // both stream elements exist
    EXPECT_EQ(channel.MainSteamROICfg.m_Body.m_bValid, 1);
    // Presence and validity differ here: the element exists, which is enough for the channel, but
    // without its array it is not valid itself.
    EXPECT_EQ(channel.SubSteamROICfg.m_Body.m_bValid, 0); // no array
    EXPECT_EQ(channel.SubSteamROICfg.m_Body.enable, 1);
    const tagROIChnanelCfgBody& region = channel.MainSteamROICfg.ROICfgChannel[1].m_Body;
    EXPECT_EQ(region.Level, 3);
    EXPECT_EQ(region.topy, 4);
    // Level and topy are new and topx is the earlier 8, so a gap between the attributes neither
    // ends the read nor clears anything.
    EXPECT_EQ(region.topx, 8);
    // A region is written with all six attributes, even one never filled.
    const std::string text = EncodeRecord(*roi);
    EXPECT_NE(text.find("<ROICfgChannel_3 Enable=\"0\" Level=\"0\" topx=\"0\" topy=\"0\" bottomx=\"0\" bottomy=\"0\" />"),
              std::string::npos);
    // An invalid stream is written empty, even though its enable value was read as 1.
    EXPECT_NE(text.find("<SubSteamROICfg />"), std::string::npos);

    // A channel without its main stream reads the area values only.
    ASSERT_EQ(DecodeRecord(Doc("<DevROICfg><StreamROIChannel><StreamROIChannel_0 AreaMinVal=\"5\" AreaMaxVal=\"6\">"
                               "<SubSteamROICfg enable=\"0\"><ROICfgChannel /></SubSteamROICfg></StreamROIChannel_0>"
                               "</StreamROIChannel></DevROICfg>"),
                           *roi),
              0u);
    EXPECT_EQ(channel.m_Body.m_bValid, 0);
    EXPECT_EQ(channel.m_Body.AreaMaxVal, 6);
    // The sub stream comes after the main one in the read, so it is not reached, and the old 1
    // stays.
    EXPECT_EQ(channel.SubSteamROICfg.m_Body.enable, 1); // not read
}

// ----- secrets ------------------------------------------------------------------------

namespace {

// The password field of a record lies in storage the test owns, so that what the
// destructor left there can be read afterwards.
template <class T, size_t N>
bool PasswordWipedAtDestruction(char (T::Body::*field)[N])
{
    // Aligned for T, as the record is built directly in these bytes.
    alignas(T) unsigned char storage[sizeof(T)];
    // Placement new: the memory belongs to the array and not to the record, so it outlives the
    // destructor call and is not to be deleted.
    T* record = new (storage) T();
    char* password = (record->m_Body.*field);
    // Fills the field to its very end, so a wipe that stopped at a NUL or spared the last byte
    // would be noticed.
    memset(password, 'p', N);
    // The offset is worked out while the record still exists. After the destructor the field is
    // looked up through the storage array, not through the record.
    const size_t at = static_cast<size_t>(reinterpret_cast<unsigned char*>(password) - storage);
    // Called by hand, since an object made by placement new is not destroyed on its own.
    record->~T();
    for (size_t i = 0; i < N; ++i)
        if (storage[at + i] != 0)
            return false;
    return true;
}

} // namespace

TEST(CfgPictureSecrets, PasswordsAreWipedWhenARecordIsFreed)
{
    // A record with a new password field needs its own line here; the pointer to the field selects
    // both the bytes and their number.
    EXPECT_TRUE(PasswordWipedAtDestruction<CPacketRTMPPushCfg>(&tagRTMPPushCfgBody::psw));
    EXPECT_TRUE(PasswordWipedAtDestruction<CPacketUserLoginInfo>(&tagUserLoginInfoBody::UPass));
    EXPECT_TRUE(PasswordWipedAtDestruction<CPacketFrontDeviceInfo>(&tagFrontDeviceInfoBody::Password));
    EXPECT_TRUE(PasswordWipedAtDestruction<CPacketFrontDeviceNetwork>(&tagFrontDeviceNetworkBody::Password));
}
