// The owned byte buffer: storage life cycle, bounds of the checked operations, and
// the copy that takes the whole capacity but never the length.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "buffer.h"
#include "trace.h"

using ZEP_CommonKit::CBuffer;

namespace {

// Checks a byte buffer that owns its storage and keeps two separate numbers, the size of the block
// and a length that the user sets. The fixture installs a debugger-output hook before a test and
// removes it afterwards. The hook appends log lines to a shared list behind a mutex, and the tests
// search that list to see which operation reported a failure. The operations return 0 on success
// and 1 on refusal. A test that counts lines empties the list first, because earlier refusals in
// the same test may have logged too.
std::mutex g_linesLock;
std::vector<std::string> g_lines;

// Stores a copy of the text, so the list does not depend on how long the caller keeps its line.
void Capture(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.emplace_back(line);
}

class CBufferTest : public ::testing::Test {
protected:
    // Empties the list before the hook goes in, so lines from the previous test cannot enter this
    // one's counts.
    void SetUp() override
    {
        g_lines.clear();
        ZEP_System::SetDebugOutputHook(Capture);
    }
    void TearDown() override { ZEP_System::SetDebugOutputHook(nullptr); }

    // Returns a copy taken under the lock, so a caller can walk it while the hook goes on
    // appending.
    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        return g_lines;
    }
    // The "Failed" lines logged so far, each checked for file and function name.
    static size_t FailedCount(const char* function)
    {
        size_t count = 0;
        for (const std::string& line : Lines()) {
            // The prefix must stand at position 0, and the function name needs a space on both
            // sides so that a longer name containing it does not count. The tail " Failed.\n" is 9
            // characters long.
            if (line.rfind("[Velmarkit] client/src/src/buffer.cpp ", 0) == 0 &&
                line.find(std::string(" ") + function + " ") != std::string::npos &&
                line.size() > 9 && line.compare(line.size() - 9, 9, " Failed.\n") == 0)
                ++count;
        }
        return count;
    }

    // Writes through the whole size, not the length, so the buffer needs its storage first. Values
    // wrap at 256: with seed 3, byte 99 is 3 + 693 = 696, stored as 184.
    static void Fill(CBuffer& buffer, uint8_t seed)
    {
        for (uint32_t i = 0; i < buffer.GetSize(); ++i)
            buffer.GetData()[i] = static_cast<uint8_t>(seed + i * 7);
    }
};

TEST_F(CBufferTest, CreateAndDestroyTrackStorageNotLength)
{
    CBuffer buffer;
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.GetData(), nullptr);

    ASSERT_EQ(buffer.Create(1048576), 0u);
    EXPECT_EQ(buffer.GetSize(), 1048576u);
    EXPECT_EQ(buffer.GetBufferSize(), 1048576u);
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_FALSE(buffer.IsEmpty());
    EXPECT_EQ(buffer.GetBuffer(), buffer.GetData());

    buffer.SetLength(100);
    EXPECT_EQ(buffer.GetLength(), 100u);
    // The old length of 100 would exceed the new 64 bytes; recreating has to reset it to 0.
    ASSERT_EQ(buffer.Recreate(64), 0u);
    EXPECT_EQ(buffer.GetSize(), 64u);
    EXPECT_EQ(buffer.GetLength(), 0u);

    EXPECT_EQ(buffer.Destroy(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.Destroy(), 0u); // a second destroy does nothing

    // A zero-size block counts as created.
    ASSERT_EQ(buffer.Create(0), 0u);
    // IsEmpty tells whether there is storage, not whether the size is 0.
    EXPECT_FALSE(buffer.IsEmpty());
    buffer.Destroy();
}

TEST_F(CBufferTest, CheckValidAcceptsStorageAndOnePastTheEnd)
{
    CBuffer buffer;
    // A byte outside the buffer's block, used as a foreign address both before and after storage
    // exists.
    const uint8_t outside = 0;
    EXPECT_EQ(buffer.CheckValid(&outside), 1u); // no storage
    ASSERT_EQ(buffer.Create(16), 0u);
    const uint8_t* data = buffer.GetData();
    // With 16 bytes, offset 16 is still accepted as the end position and 17 is the first one
    // refused. Three of the seven cases are refused.
    struct {
        const void* pointer;
        uint32_t expected;
    } cases[] = {
        {data, 0}, {data + 8, 0}, {data + 15, 0}, {data + 16, 0}, {data + 17, 1}, {nullptr, 1}, {&outside, 1},
    };
    // Drops what the call without storage may have logged, so the count below covers the table
    // alone.
    g_lines.clear();
    size_t refused = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(buffer.CheckValid(c.pointer), c.expected) << (static_cast<const uint8_t*>(c.pointer) - data);
        refused += c.expected;
    }
    EXPECT_EQ(FailedCount("ZEP_CommonKit::CBuffer::CheckValid"), refused);
    buffer.Destroy();
}

TEST_F(CBufferTest, CopyAndPasteAreBoundedBySize)
{
    CBuffer buffer;
    // One byte more than the capacity used below, so the oversized requests of 33 still name
    // memory the test owns.
    uint8_t source[33];
    for (uint8_t i = 0; i < sizeof source; ++i)
        source[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(buffer.Copy(source, 1), 1u); // no storage
    EXPECT_EQ(buffer.Paste(source, 1), 1u);

    ASSERT_EQ(buffer.Create(32), 0u);
    ASSERT_EQ(buffer.Copy(source, 32), 0u);
    EXPECT_EQ(memcmp(buffer.GetData(), source, 32), 0);
    EXPECT_EQ(buffer.GetLength(), 0u); // the length is the user's

    uint8_t other[33];
    // 0x11 does not occur in source, whose bytes run from 0xA0 to 0xC0, so even a partial copy
    // would show.
    memset(other, 0x11, sizeof other);
    g_lines.clear();
    EXPECT_EQ(buffer.Copy(other, 33), 1u);
    EXPECT_EQ(FailedCount("ZEP_CommonKit::CBuffer::Copy"), 1u);
    EXPECT_EQ(memcmp(buffer.GetData(), source, 32), 0); // unchanged

    uint8_t out[33];
    memset(out, 0x5A, sizeof out);
    EXPECT_EQ(buffer.Paste(out, 33), 1u);
    EXPECT_EQ(FailedCount("ZEP_CommonKit::CBuffer::Paste"), 1u);
    // A refused paste must leave the target untouched, not fill it up to the 32 bytes available.
    EXPECT_EQ(out[0], 0x5A);
    ASSERT_EQ(buffer.Paste(out, 32), 0u);
    EXPECT_EQ(memcmp(out, source, 32), 0);
    // The byte behind the 32 requested keeps its filler, so the paste wrote no further.
    EXPECT_EQ(out[32], 0x5A);
    buffer.Destroy();
}

TEST_F(CBufferTest, CloneCopiesWholeCapacityAndResetsLength)
{
    CBuffer source;
    ASSERT_EQ(source.Create(100), 0u);
    Fill(source, 3);
    source.SetLength(10); // the copy ignores the length

    CBuffer destination;
    ASSERT_EQ(destination.Create(7), 0u);
    destination.SetLength(5);
    // The copy runs from the object into the argument. The destination's 7 bytes and its length of
    // 5 are replaced by a block of 100 bytes and length 0.
    ASSERT_EQ(source.Clone(destination), 0u);
    EXPECT_EQ(destination.GetSize(), 100u);
    EXPECT_EQ(destination.GetLength(), 0u);
    // The copy has a block of its own; with a shared one, destroying both buffers would release it
    // twice.
    EXPECT_NE(destination.GetData(), source.GetData());
    EXPECT_EQ(memcmp(destination.GetData(), source.GetData(), 100), 0);
    EXPECT_TRUE(destination == source);

    // Into itself: refused, the buffer intact.
    g_lines.clear();
    EXPECT_EQ(source.Clone(source), 1u);
    EXPECT_EQ(FailedCount("ZEP_CommonKit::CBuffer::Clone"), 1u);
    EXPECT_EQ(source.GetSize(), 100u);
    EXPECT_EQ(source.GetLength(), 10u);
    EXPECT_EQ(source[99], static_cast<uint8_t>(3 + 99 * 7));

    // From a buffer without storage: the destination loses its own.
    CBuffer none;
    // A failed copy is not neutral for the destination: the 100 bytes it held are gone afterwards.
    EXPECT_EQ(none.Clone(destination), 1u);
    EXPECT_TRUE(destination.IsEmpty());

    // From a zero-size block: refused as well.
    CBuffer zero;
    ASSERT_EQ(zero.Create(0), 0u);
    // Gives the destination storage again, so that its being empty below is the result of the
    // failed copy.
    ASSERT_EQ(destination.Create(4), 0u);
    EXPECT_EQ(zero.Clone(destination), 1u);
    EXPECT_TRUE(destination.IsEmpty());
    zero.Destroy();
    source.Destroy();
}

TEST_F(CBufferTest, CompareLooksAtSizesAndBytesOnly)
{
    CBuffer a, b, c;
    ASSERT_EQ(a.Create(64), 0u);
    ASSERT_EQ(b.Create(64), 0u);
    // Filled from the same seed, c agrees with a in the first 64 bytes, so only the size can tell
    // them apart.
    ASSERT_EQ(c.Create(65), 0u);
    Fill(a, 1);
    Fill(b, 1);
    Fill(c, 1);
    a.SetLength(3);
    b.SetLength(60);
    EXPECT_TRUE(a.Compare(b)); // lengths differ, contents equal
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.Compare(c)); // sizes differ
    // Changes the very last byte, which a comparison that stops early would miss.
    b.GetData()[63] ^= 1;
    EXPECT_FALSE(a.Compare(b));

    g_lines.clear();
    CBuffer none;
    EXPECT_FALSE(a.Compare(none));
    // Missing storage is reported on either side, one line per call, which makes the two lines
    // counted below.
    EXPECT_FALSE(none.Compare(a));
    EXPECT_EQ(FailedCount("ZEP_CommonKit::CBuffer::Compare"), 2u);

    // The other's size 0 is never equal, not even to another zero-size block.
    CBuffer z1, z2;
    ASSERT_EQ(z1.Create(0), 0u);
    ASSERT_EQ(z2.Create(0), 0u);
    EXPECT_FALSE(z1.Compare(z2));
    a.Destroy();
    b.Destroy();
    c.Destroy();
    z1.Destroy();
    z2.Destroy();
}

TEST_F(CBufferTest, AssignmentAndCopyConstruction)
{
    CBuffer source;
    ASSERT_EQ(source.Create(48), 0u);
    Fill(source, 9);
    source.SetLength(48);

    CBuffer copy(source);
    EXPECT_EQ(copy.GetSize(), 48u);
    EXPECT_EQ(copy.GetLength(), 0u);
    EXPECT_TRUE(copy == source);

    CBuffer assigned;
    // Starts with a smaller block, so the assignment has to replace storage and not just fill it.
    ASSERT_EQ(assigned.Create(2), 0u);
    assigned = source;
    EXPECT_TRUE(assigned == source);
    EXPECT_NE(assigned.GetData(), source.GetData());

    uint8_t* before = assigned.GetData();
    // A second name for the same object makes the next line a self-assignment. The unchanged
    // address shows that the block was not replaced.
    CBuffer& self = assigned;
    assigned = self; // changes nothing
    EXPECT_EQ(assigned.GetData(), before);

    // From a buffer without storage: the destination is left without storage and two
    // lines are logged, the copy's and the assignment's.
    g_lines.clear();
    CBuffer none;
    assigned = none;
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_EQ(FailedCount("ZEP_CommonKit::CBuffer::Clone"), 1u);
    EXPECT_EQ(FailedCount("ZEP_CommonKit::CBuffer::operator ="), 1u);
    EXPECT_EQ(Lines().size(), 2u);

    copy.Destroy();
    source.Destroy();
}

TEST_F(CBufferTest, AttachTakesOwnershipAndWorksThroughTheInterface)
{
    CBuffer buffer;
    ASSERT_EQ(buffer.Create(8), 0u);
    // Comes from new[], because the buffer takes the block over and releases it; the test must not
    // delete it.
    uint8_t* storage = new uint8_t[20];
    for (int i = 0; i < 20; ++i)
        storage[i] = static_cast<uint8_t>(i);
    ZEP_CommonKit::IBuffer& iface = buffer;
    EXPECT_EQ(iface.Attach(storage, 20), 0u); // the old block is released
    EXPECT_EQ(iface.GetData(), storage);
    EXPECT_EQ(iface.GetSize(), 20u);
    // Offset 20 is valid only if the bounds follow the attached block; the earlier size of 8 would
    // refuse it.
    EXPECT_EQ(iface.CheckValid(storage + 20), 0u);
    uint8_t out[4];
    // Asking for fewer bytes than the size is allowed and yields the first ones, here 0 to 3.
    EXPECT_EQ(iface.Paste(out, 4), 0u);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(iface.Destroy(), 0u); // releases the attached block (ASan checks the pairing)
    EXPECT_TRUE(iface.IsEmpty());

    // The constructor takes ownership of a block in the same way and starts with length 0.
    CBuffer owned(new uint8_t[5], 5);
    EXPECT_EQ(owned.GetSize(), 5u);
    EXPECT_EQ(owned.GetLength(), 0u);
    owned.Destroy();
}

} // namespace
