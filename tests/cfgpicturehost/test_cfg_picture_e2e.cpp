// The picture configuration (get 105, set 106) through the exports and the emulated
// device: the full-size document of 32 channels read and written back unchanged, the
// plain channel names a whole write takes from the login's last read, the names
// alone against a document written by hand, the first word that three selectors
// always set on a read, the advanced camera's log and standard-error lines, and a
// reply larger than the command connection takes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/config_support.h"

namespace config_test {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

class PictureConfig : public ConfigFixture {
protected:
    // The device's stored elements of (get id, selector) as one compact text.
    std::string Dumped(uint32_t getId, uint32_t selector)
    {
        std::vector<std::string> data;
        const std::string answer =
            m_Emulator.Control("config dump " + std::to_string(getId) + " " + std::to_string(selector), &data);
        EXPECT_EQ(answer.compare(0, 2, "OK"), 0) << answer;
        std::string text;
        for (const std::string& line : data)
            if (line.compare(0, 4, "XML ") == 0)
                text += line.substr(4);
        return text;
    }
    // The body length of the last write request the device received.
    size_t LastWriteLength()
    {
        size_t length = 0;
        for (const std::string& line : m_Emulator.LogLines("RECV ")) {
            if (line.find(" id=12 ") == std::string::npos)
                continue;
            const size_t at = line.find(" length=");
            if (at != std::string::npos)
                length = std::stoul(line.substr(at + 8));
        }
        return length;
    }
    std::unique_ptr<KestrionCfgPicture> ReadPicture(uint32_t login, uint32_t selector = kAll)
    {
        std::vector<uint8_t> back;
        uint32_t configLen = 0;
        EXPECT_EQ(GetV2(login, 105, selector, &back, sizeof(KestrionCfgPicture), &configLen), 0u);
        std::unique_ptr<KestrionCfgPicture> picture(new KestrionCfgPicture);
        std::memcpy(picture.get(), back.data(), sizeof *picture);
        return picture;
    }
};

// The compact text of an XML text, through the XML library's printer.
std::string Compact(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    if (doc.RootElement() != nullptr)
        doc.RootElement()->Accept(&printer);
    return printer.Str();
}

const TiXmlElement* Path(const TiXmlElement* e, std::initializer_list<std::string> names)
{
    for (const std::string& n : names)
        e = e == nullptr ? nullptr : e->FirstChildElement(n.c_str());
    return e;
}

uint32_t HexValue(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

TEST_F(PictureConfig, TheFullSizePictureReadsIntoTheHostFormAndGoesBackUnchanged)
{
    ASSERT_TRUE(Device("config fixture 105"));
    const std::string original = Dumped(105, kAll);
    TiXmlDocument doc;
    doc.Parse(original.c_str());
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);

    std::unique_ptr<KestrionCfgPicture> pic = ReadPicture(m_dwLogin);
    EXPECT_EQ(pic->Valid, 1u);
    EXPECT_EQ(pic->WorkModeValid, 1u);
    EXPECT_EQ(std::to_string(pic->WorkMode), Path(root, {"WorkMode"})->Attribute("WorkMode"));
    for (int c = 0; c < 32; ++c) {
        SCOPED_TRACE(c);
        const std::string ch = std::to_string(c);
        const TiXmlElement* motion = Path(root, {"Motion", "Motion_" + ch});
        ASSERT_NE(motion, nullptr);
        const KestrionCfgMotion& m = pic->Motion[c];
        EXPECT_EQ(m.Valid, 1u);
        EXPECT_EQ(std::to_string(m.XScope), motion->Attribute("XScope"));
        EXPECT_EQ(std::to_string(m.YScope), motion->Attribute("YScope"));
        for (uint8_t b : m.Reserved)
            EXPECT_EQ(b, 0u); // the largest scopes stay out of the host's form
        // Cell 32g + b is bit b of group g of the grid text.
        const std::string grid = motion->Attribute("MotionScope");
        ASSERT_EQ(grid.size(), 1024u);
        for (uint32_t g = 0; g < 128; ++g) {
            const uint32_t word = HexValue(grid.substr(g * 8, 8));
            for (uint32_t b = 0; b < 32; ++b)
                ASSERT_EQ(m.Grid[g * 32 + b], (word >> b) & 1u) << "cell " << g * 32 + b;
        }
        EXPECT_EQ(m.Schedule.Valid, 1u);
        EXPECT_EQ(m.Handling.Valid, 1u);
        EXPECT_STREQ(m.Handling.ptza, Path(motion, {"HandleException"})->Attribute("ptza"));

        const TiXmlElement* name = Path(root, {"ChName_1", "ChName_1_" + ch});
        const KestrionCfgNameBlock& n = pic->Name[c];
        EXPECT_EQ(n.Valid, 1u);
        EXPECT_EQ(n.FontValid, 1u);
        EXPECT_EQ(n.Width, 48);
        EXPECT_EQ(n.Height, 120);
        EXPECT_EQ(std::to_string(n.Name[20]), name->Attribute("Name20"));
        const std::string lattice = name->Attribute("Lattice");
        ASSERT_EQ(lattice.size(), 1440u);
        for (uint32_t i = 0; i < 720; ++i)
            ASSERT_EQ(n.Lattice[i], HexValue(lattice.substr(i * 2, 2))) << "lattice byte " << i;

        EXPECT_EQ(pic->OSD[c].Valid, 1u);
        EXPECT_EQ(pic->Chroma[c].Segment[23].Valid, 1u);
        EXPECT_EQ(pic->VideoLoss[c].Schedule.Valid, 1u);
        EXPECT_EQ(pic->Mosaic[c].Area[7].Valid, 1u);
    }

    // Written back from the host's block, the device gets the same document: grids in
    // upper case, lattices in lower case, and the plain names this login last read.
    ASSERT_TRUE(Device("config clear"));
    ASSERT_EQ(SetV2(m_dwLogin, 106, kAll, pic.get(), sizeof *pic), 0u);
    EXPECT_EQ(Dumped(105, kAll), original);
    // Full size, and still inside the command document.
    const size_t length = LastWriteLength();
    EXPECT_GT(length, 400000u);
    EXPECT_LT(length, 524252u);
}

TEST_F(PictureConfig, AWholeWriteSendsThePlainNamesOfThisLoginsLastReadOnly)
{
    ASSERT_TRUE(Device("config fixture 105/7"));
    std::unique_ptr<KestrionCfgPicture> pic = ReadPicture(m_dwLogin);
    TiXmlDocument fixture;
    fixture.Parse(Dumped(105, kAll).c_str());
    const std::string plainNames = Compact([&] {
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        Path(fixture.RootElement(), {"ChName"})->Accept(&printer);
        return std::string(printer.CStr());
    }());

    // Bytes 12 to 19 of a motion block are not read on a write.
    for (KestrionCfgMotion& m : pic->Motion)
        std::memset(m.Reserved, 0x5A, sizeof m.Reserved);
    pic->Motion[3].XScope = 7;

    // Another login of the same device has read nothing: its write sends 32 empty names.
    uint32_t other = 0;
    ASSERT_EQ(Login(&other), 0u);
    ASSERT_EQ(SetV2(other, 106, kAll, pic.get(), sizeof *pic), 0u);
    TiXmlDocument fromOther;
    fromOther.Parse(Dumped(105, kAll).c_str());
    const TiXmlElement* names = Path(fromOther.RootElement(), {"ChName"});
    ASSERT_NE(names, nullptr);
    int items = 0;
    for (const TiXmlElement* e = names->FirstChildElement(); e != nullptr; e = e->NextSiblingElement(), ++items) {
        EXPECT_EQ(e->FirstAttribute(), nullptr) << e->Value();
        EXPECT_EQ(e->FirstChildElement(), nullptr) << e->Value();
    }
    EXPECT_EQ(items, 32);
    const TiXmlElement* motion3 = Path(fromOther.RootElement(), {"Motion", "Motion_3"});
    EXPECT_STREQ(motion3->Attribute("XScope"), "7");
    EXPECT_STREQ(motion3->Attribute("XMaxScope"), "-1"); // that login's record, as constructed
    EXPECT_STREQ(motion3->Attribute("YMaxScope"), "-1");
    EXPECT_EQ(Path(fromOther.RootElement(), {"ChName_1", "ChName_1_5"})->Attribute("Lattice"),
              std::string(Path(fixture.RootElement(), {"ChName_1", "ChName_1_5"})->Attribute("Lattice")));

    // This login's write sends the names its read brought, and its largest scopes.
    ASSERT_EQ(SetV2(m_dwLogin, 106, kAll, pic.get(), sizeof *pic), 0u);
    TiXmlDocument fromThis;
    fromThis.Parse(Dumped(105, kAll).c_str());
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    Path(fromThis.RootElement(), {"ChName"})->Accept(&printer);
    EXPECT_EQ(std::string(printer.CStr()), plainNames);
    EXPECT_STREQ(Path(fromThis.RootElement(), {"Motion", "Motion_3"})->Attribute("XMaxScope"),
                 Path(fixture.RootElement(), {"Motion", "Motion_3"})->Attribute("XMaxScope"));
    EXPECT_EQ(Kestrion_UserLogout(other), 0u);
}

// Set 106 with the names alone, as a device expects it: the array "AliasArray" of 32
// items, each Name0..Name20, CharSet, Width, Height, Lattice (((Width + 7) / 8) x
// Height bytes, two lower-case digits each) and its font; an item whose valid word is
// 0 goes as an empty element, and so does a font whose valid word is 0.
const char kGoldenNames[] =
    "<AliasArray>"
    "<AliasArray_0 Name0=\"75\" Name1=\"101\" Name2=\"115\" Name3=\"116\" Name4=\"0\" Name5=\"0\" Name6=\"0\""
    " Name7=\"0\" Name8=\"0\" Name9=\"0\" Name10=\"0\" Name11=\"0\" Name12=\"0\" Name13=\"0\" Name14=\"0\""
    " Name15=\"0\" Name16=\"0\" Name17=\"0\" Name18=\"0\" Name19=\"0\" Name20=\"65535\""
    " CharSet=\"1\" Width=\"12\" Height=\"2\" Lattice=\"0f10ab01\">"
    "<FontInfo FontName=\"Mono\" FontStyle=\"2\" FontSize=\"16\" /></AliasArray_0>"
    "<AliasArray_1 Name0=\"1\" Name1=\"2\" Name2=\"3\" Name3=\"4\" Name4=\"5\" Name5=\"6\" Name6=\"7\""
    " Name7=\"8\" Name8=\"9\" Name9=\"10\" Name10=\"11\" Name11=\"12\" Name12=\"13\" Name13=\"14\" Name14=\"15\""
    " Name15=\"16\" Name16=\"17\" Name17=\"18\" Name18=\"19\" Name19=\"20\" Name20=\"21\""
    " CharSet=\"-1\" Width=\"0\" Height=\"16\" Lattice=\"\"><FontInfo /></AliasArray_1>"
    "<AliasArray_2 /><AliasArray_3 /><AliasArray_4 /><AliasArray_5 /><AliasArray_6 /><AliasArray_7 />"
    "<AliasArray_8 /><AliasArray_9 /><AliasArray_10 /><AliasArray_11 /><AliasArray_12 /><AliasArray_13 />"
    "<AliasArray_14 /><AliasArray_15 /><AliasArray_16 /><AliasArray_17 /><AliasArray_18 /><AliasArray_19 />"
    "<AliasArray_20 /><AliasArray_21 /><AliasArray_22 /><AliasArray_23 /><AliasArray_24 /><AliasArray_25 />"
    "<AliasArray_26 /><AliasArray_27 /><AliasArray_28 /><AliasArray_29 /><AliasArray_30 />"
    "<AliasArray_31 Name0=\"20320\" Name1=\"22909\" Name2=\"0\" Name3=\"0\" Name4=\"0\" Name5=\"0\" Name6=\"0\""
    " Name7=\"0\" Name8=\"0\" Name9=\"0\" Name10=\"0\" Name11=\"0\" Name12=\"0\" Name13=\"0\" Name14=\"0\""
    " Name15=\"0\" Name16=\"0\" Name17=\"0\" Name18=\"0\" Name19=\"0\" Name20=\"0\""
    " CharSet=\"936\" Width=\"9\" Height=\"3\" Lattice=\"ff8001c003e0\">"
    "<FontInfo FontName=\"Song &amp; Hei\" FontStyle=\"0\" FontSize=\"24\" /></AliasArray_31>"
    "</AliasArray>";

TEST_F(PictureConfig, TheNamesAloneGoOutAsTheDocumentWrittenByHandAndReadBack)
{
    std::unique_ptr<KestrionCfgPicture> pic(new KestrionCfgPicture);
    std::memset(pic.get(), 0x33, sizeof *pic); // everything but the names is not read
    for (KestrionCfgNameBlock& n : pic->Name)
        n.Valid = 0;
    const auto fill = [&](int c, std::initializer_list<uint16_t> name, int32_t charSet, int32_t width, int32_t height,
                          std::initializer_list<uint8_t> lattice) {
        KestrionCfgNameBlock& n = pic->Name[c];
        std::memset(&n, 0, sizeof n);
        n.Valid = 1;
        size_t i = 0;
        for (uint16_t v : name)
            n.Name[i++] = v;
        std::memset(n.Reserved, 0x77, sizeof n.Reserved);
        n.CharSet = charSet;
        n.Width = width;
        n.Height = height;
        i = 0;
        for (uint8_t v : lattice)
            n.Lattice[i++] = v;
        std::memset(n.Lattice + i, 0xEE, 8); // past the lattice's length: not sent
    };
    fill(0, {75, 101, 115, 116}, 1, 12, 2, {0x0F, 0x10, 0xAB, 0x01});
    pic->Name[0].Name[20] = 65535;
    pic->Name[0].FontValid = 1;
    std::snprintf(pic->Name[0].FontName, sizeof pic->Name[0].FontName, "Mono");
    pic->Name[0].FontStyle = 2;
    pic->Name[0].FontSize = 16;
    fill(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, -1, 0, 16, {});
    fill(31, {20320, 22909}, 936, 9, 3, {0xFF, 0x80, 0x01, 0xC0, 0x03, 0xE0});
    pic->Name[31].FontValid = 1;
    std::snprintf(pic->Name[31].FontName, sizeof pic->Name[31].FontName, "Song & Hei");
    pic->Name[31].FontSize = 24;

    ASSERT_EQ(SetV2(m_dwLogin, 106, 0x80, pic.get(), sizeof *pic), 0u);
    EXPECT_EQ(Dumped(105, 0x80), Compact(kGoldenNames));

    // Read back: the first word 1, the names in their places, every other byte 0.
    std::unique_ptr<KestrionCfgPicture> back = ReadPicture(m_dwLogin, 0x80);
    std::unique_ptr<KestrionCfgPicture> want(new KestrionCfgPicture);
    std::memset(want.get(), 0, sizeof *want);
    want->Valid = 1;
    for (KestrionCfgNameBlock& n : want->Name)
        n.CharSet = n.Width = n.Height = -1; // an empty item reads as its decode defaults
    for (int c : {0, 1, 31}) {
        want->Name[c] = pic->Name[c];
        std::memset(want->Name[c].Reserved, 0, sizeof want->Name[c].Reserved);
        const int32_t bytes = (want->Name[c].Width + 7) / 8 * want->Name[c].Height;
        std::memset(want->Name[c].Lattice + bytes, 0, sizeof want->Name[c].Lattice - static_cast<size_t>(bytes));
    }
    want->Name[1].FontValid = 0;
    for (size_t i = 0; i < sizeof *want; ++i)
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(back.get())[i], reinterpret_cast<const uint8_t*>(want.get())[i])
            << "byte " << i;
}

TEST_F(PictureConfig, ThreeSelectorsWriteOneIntoTheFirstWordOfEveryRead)
{
    // The device has nothing for any of them: the reply lacks the record.
    struct Case {
        uint32_t selector;
        uint32_t size;
        std::vector<uint32_t> itemWords; // offsets of valid words that stay 0
    };
    std::vector<uint32_t> names, shelters, triggers;
    for (uint32_t c = 0; c < 32; ++c) {
        names.push_back(static_cast<uint32_t>(offsetof(KestrionCfgPicture, Name) + c * sizeof(KestrionCfgNameBlock)));
        shelters.push_back(
            static_cast<uint32_t>(offsetof(KestrionCfgAdvancedCamera, Shelter) + c * sizeof(KestrionCfgShelterChannel)));
        triggers.push_back(
            static_cast<uint32_t>(offsetof(KestrionCfgExceptionHandler, Trigger) + c * sizeof(KestrionCfgTrigger)));
    }
    const Case kCases[] = {
        {0x80, sizeof(KestrionCfgPicture), names},
        {0x800, sizeof(KestrionCfgAdvancedCamera), shelters},
        {0x200, sizeof(KestrionCfgExceptionHandler), triggers},
        {0x400, sizeof(KestrionCfgExceptionHandler), triggers},
        {0x1000, sizeof(KestrionCfgExceptionHandler), triggers},
    };
    testing::internal::CaptureStderr();
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.selector);
        std::vector<uint8_t> back;
        ASSERT_EQ(GetV2(m_dwLogin, 105, k.selector, &back, k.size), 0u);
        uint32_t word = 0;
        std::memcpy(&word, back.data(), 4);
        EXPECT_EQ(word, 1u);
        for (uint32_t at : k.itemWords) {
            std::memcpy(&word, back.data() + at, 4);
            EXPECT_EQ(word, 0u) << at;
        }
    }
    testing::internal::GetCapturedStderr();

    // The three exception selectors are one table: each writes and reads the same.
    std::unique_ptr<KestrionCfgExceptionHandler> table(new KestrionCfgExceptionHandler);
    std::memset(table.get(), 0, sizeof *table);
    table->Valid = 1;
    table->Trigger[4].Valid = 1;
    table->Trigger[4].HandleType = 9;
    for (int i = 0; i < 32; ++i) {
        table->Trigger[4].RM[i] = i;
        table->Trigger[4].MM[i] = -i;
        table->Trigger[4].PTZHandle[i].Valid = 1;
        table->Trigger[4].PTZHandle[i].ptz_index = 100 + i;
    }
    std::string first;
    std::vector<uint8_t> firstBack;
    for (uint32_t selector : {0x200u, 0x400u, 0x1000u}) {
        SCOPED_TRACE(selector);
        ASSERT_EQ(SetV2(m_dwLogin, 106, selector, table.get(), sizeof *table), 0u);
        const std::string stored = Dumped(105, selector);
        if (first.empty())
            first = stored;
        EXPECT_EQ(stored, first);
        std::vector<uint8_t> back;
        ASSERT_EQ(GetV2(m_dwLogin, 105, selector, &back, sizeof *table), 0u);
        if (firstBack.empty())
            firstBack = back;
        EXPECT_EQ(back, firstBack);
        EXPECT_EQ(std::memcmp(back.data() + offsetof(KestrionCfgExceptionHandler, Trigger[4]), &table->Trigger[4],
                              sizeof table->Trigger[4]),
                  0);
    }
    EXPECT_EQ(Compact(first).compare(0, 18, "<ExceptionHandler>"), 0) << first.substr(0, 80);
}

// What the advanced camera writes for one channel to the standard error stream.
std::string ShelterDump(const KestrionCfgShelterChannel& s)
{
    std::string text;
    char line[128];
    for (int day = 0; day < 7; ++day) {
        for (int half = 0; half < 48; ++half) {
            std::snprintf(line, sizeof line, "%d ", s.Schedule.Slot[day][half]);
            text += line;
        }
        text += "\n";
    }
    for (int k = 0; k < 8; ++k) {
        const KestrionCfgMaskArea& a = s.Area[k];
        std::snprintf(line, sizeof line, "area [%d] %d  %d = %d %d %d %d\n", k, static_cast<int>(a.Valid), a.Enable,
                      a.HideAreaTopLeftX, a.HideAreaTopLeftY, a.HideAreaBottomRightX, a.HideAreaBottomRightY);
        text += line;
    }
    return text;
}

// The log lines and the standard-error text of the advanced camera for a host block.
void CameraTexts(const KestrionCfgAdvancedCamera& cam, std::string* lines, std::string* dump)
{
    for (int c = 0; c < 32; ++c) {
        const KestrionCfgShelterChannel& s = cam.Shelter[c];
        char line[160];
        std::snprintf(line, sizeof line,
                      "ch %d codec = %d shelter valid = %d enable = %d sechdule bvalid = %d byState = %d\n", c,
                      static_cast<int>(cam.Codec[c]), static_cast<int>(s.Valid), static_cast<int>(s.Enable),
                      static_cast<int>(s.Schedule.Valid), s.Schedule.State);
        *lines += line;
        *dump += ShelterDump(s);
    }
}

TEST_F(PictureConfig, TheAdvancedCameraLogsEveryChannelAndDumpsItsMasksBothWays)
{
    std::unique_ptr<KestrionCfgAdvancedCamera> cam(new KestrionCfgAdvancedCamera);
    std::memset(cam.get(), 0, sizeof *cam);
    cam->Valid = 1;
    for (int c = 0; c < 32; ++c) {
        cam->Codec[c] = 100u + static_cast<uint32_t>(c);
        cam->CodecE[c] = 0x80000000u + static_cast<uint32_t>(c);
        cam->CodecV[c] = static_cast<uint32_t>(c * 3);
        cam->CodecN[c] = static_cast<uint32_t>(c * 5);
        KestrionCfgShelterChannel& s = cam->Shelter[c];
        s.Valid = c % 5 == 4 ? 0 : 1;
        s.Enable = static_cast<uint32_t>(c % 2);
        s.Schedule.Valid = 1;
        s.Schedule.State = static_cast<uint8_t>(c);
        for (int day = 0; day < 7; ++day)
            for (int half = 0; half < 48; ++half)
                s.Schedule.Slot[day][half] = static_cast<uint8_t>((c + day * 48 + half) % 10);
        for (int k = 0; k < 8; ++k)
            s.Area[k] = KestrionCfgMaskArea{1, k % 2, c * 10 + k, -k, 700 + k, 500 - c};
    }
    // The shelters with valid 0 go out empty and come back with nothing but 0.
    std::unique_ptr<KestrionCfgAdvancedCamera> want(new KestrionCfgAdvancedCamera);
    std::memcpy(want.get(), cam.get(), sizeof *want);
    for (int c = 4; c < 32; c += 5)
        std::memset(&want->Shelter[c], 0, sizeof want->Shelter[c]);
    const auto logged = [] {
        std::string text;
        for (const std::string& line : LibraryLog::Get().Lines())
            if (line.compare(0, 3, "ch ") == 0)
                text += line;
        return text;
    };

    std::string lines, dump;
    CameraTexts(*cam, &lines, &dump);
    testing::internal::CaptureStderr();
    const uint32_t setResult = SetV2(m_dwLogin, 106, 0x800, cam.get(), sizeof *cam);
    const std::string setErr = testing::internal::GetCapturedStderr();
    ASSERT_EQ(setResult, 0u);
    EXPECT_EQ(logged(), lines);
    EXPECT_EQ(setErr, dump);

    LibraryLog::Get().Clear();
    lines.clear();
    dump.clear();
    CameraTexts(*want, &lines, &dump);
    std::vector<uint8_t> back;
    testing::internal::CaptureStderr();
    const uint32_t getResult = GetV2(m_dwLogin, 105, 0x800, &back, sizeof *cam);
    const std::string getErr = testing::internal::GetCapturedStderr();
    ASSERT_EQ(getResult, 0u);
    EXPECT_EQ(logged(), lines);
    EXPECT_EQ(getErr, dump);
    EXPECT_EQ(std::memcmp(back.data(), want.get(), sizeof *want), 0);
}

TEST_F(PictureConfig, AReplyAboveTheConnectionsLimitFailsAndWritesNothing)
{
    ASSERT_TRUE(Device("config fixture 105"));
    ASSERT_TRUE(Device("config script get oversize=WorkMode:600000 count=1"));
    BlockV2 block(105, kAll, sizeof(KestrionCfgPicture), sizeof(KestrionCfgPicture));
    EXPECT_EQ(Kestrion_GetConfigV2(m_dwLogin, block.Head()), 1u);
    EXPECT_TRUE(block.DataIs(0xA5));
    EXPECT_TRUE(block.CanaryIntact());
    EXPECT_EQ(block.Head()->configLen, sizeof(KestrionCfgPicture));
    // The device did send it, larger than the connection's buffer.
    size_t sent = 0;
    for (const std::string& line : m_Emulator.LogLines("SEND "))
        if (line.find(" id=15 ") != std::string::npos)
            sent = std::stoul(line.substr(line.find(" length=") + 8));
    EXPECT_GT(sent, 524288u);
}

} // namespace
} // namespace config_test
