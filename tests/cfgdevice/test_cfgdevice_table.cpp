// What every record class of the device area does alike: its body, its name, its
// copies and its answer to an archive in neither mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cfgdevice/cfgdevice_classes.h"
#include "cfgrecords/cfg_support.h"
#include "kit/kit_support.h"

using namespace cfgdevice_test;

namespace {

// Runs the same checks over each entry of DeviceCases(), reaching the record classes only through
// the entry's make, body and assign. body yields a record's raw bytes and their count, so sizes
// and copies are compared without knowing the fields. Each entry gets newly made records, so no
// state carries over between classes.
const char* kCaption = "Probe_3";

std::string ElementName(const RecordCase& c) { return c.element != nullptr ? c.element : kCaption; }

TEST(CfgDeviceTable, BodiesNamesAndEmptyDecodes)
{
    // The loops would pass on an empty or shortened table, so its size is pinned first.
    EXPECT_EQ(DeviceCases().size(), 41u);
    for (const RecordCase& c : DeviceCases()) {
        auto record = c.make();
        EXPECT_EQ(c.body(*record).second, c.bodySize) << c.cls;
        // A fixed name wins over a container's caption; otherwise the caption names it.
        record->SetCaption(kCaption);
        const char* caption = nullptr;
        // Fatal, because caption may still be null on failure and is compared as a string next.
        ASSERT_EQ(record->GetCaption(&caption), 0u) << c.cls;
        EXPECT_EQ(caption, ElementName(c)) << c.cls;
        EXPECT_EQ(cfg_test::DecodeRecord("<Command><" + ElementName(c) + " /></Command>", *record), 0u) << c.cls;
        EXPECT_FALSE(cfg_test::EncodeRecord(*record).empty()) << c.cls;
        // With neither a fixed name nor a caption, the element accepted above is refused with 1.
        if (c.element == nullptr) {
            auto unnamed = c.make();
            EXPECT_EQ(cfg_test::DecodeRecord("<Command><Probe_3 /></Command>", *unnamed), 1u) << c.cls;
        }
    }
}

TEST(CfgDeviceTable, AnArchiveInNeitherModeGetsOneFailedLine)
{
    for (const RecordCase& c : DeviceCases()) {
        auto record = c.make();
        kit_test::LogCapture log;
        ZEP_SerializeObject::CSerializeXML idle;
        // The return value is still 0; only the log tells of the failure.
        EXPECT_EQ(record->Serialize(idle), 0u) << c.cls;
        const std::string name = std::string("ZEP_CmdPacket::") + c.cls + "::Serialize";
        EXPECT_EQ(log.Count({"[Velmarkit] ", "Failed", name.c_str()}), 1u) << c.cls;
        EXPECT_EQ(log.Lines().size(), 1u) << c.cls;
    }
}

TEST(CfgDeviceTable, AssignmentAndCopyToCopyTheWholeBody)
{
    for (const RecordCase& c : DeviceCases()) {
        auto source = c.make();
        auto target = c.make();
        auto copied = c.make();
        auto [bytes, size] = c.body(*source);
        // Fills source's own body through the pointer; values wrap at 256, so i = 20 gives 265,
        // stored as 9.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 13 + 5);
        c.assign(*target, *source);
        EXPECT_EQ(memcmp(c.body(*target).first, bytes, size), 0) << c.cls;
        EXPECT_EQ(source->CopyTo(copied.get()), 0u) << c.cls;
        EXPECT_EQ(memcmp(c.body(*copied).first, bytes, size), 0) << c.cls;
    }
}

} // namespace
