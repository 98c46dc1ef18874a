// The ring of byte parts: where a push lands, when it is refused although the free
// count would allow it, and the life cycle of the block.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "annulusbuffer.h"
#include "trace.h"

using ZEP_CommonKit::CAnnulusBuffer;

namespace {

std::mutex g_linesLock;
std::vector<std::string> g_lines;

void Capture(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.emplace_back(line);
}

class CAnnulusBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        ZEP_System::SetDebugOutputHook(Capture);
    }
    void TearDown() override { ZEP_System::SetDebugOutputHook(nullptr); }
    static void Reset()
    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        g_lines.clear();
    }
    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        return g_lines;
    }

    static uint32_t Free(const CAnnulusBuffer& ring)
    {
        uint32_t v = 0;
        ring.GetFreeSize(&v);
        return v;
    }
    static uint32_t Count(const CAnnulusBuffer& ring)
    {
        uint32_t v = 0;
        ring.GetPartCount(&v);
        return v;
    }
    // The offset of the front part from the block's start (the first push of an empty
    // ring lands there, so the test learns the block's address from it).
    struct Part {
        uint8_t* address;
        uint32_t length;
        uint32_t extra;
    };
    static Part Front(CAnnulusBuffer& ring)
    {
        Part p = {nullptr, 0, 0};
        EXPECT_EQ(ring.Front(&p.address, &p.length, &p.extra), 0u);
        return p;
    }

    std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed)
    {
        std::vector<uint8_t> v(n);
        for (uint32_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(seed + i);
        return v;
    }
};

TEST_F(CAnnulusBufferTest, FillsExactlyToTheEndOfTheBlock)
{
    CAnnulusBuffer ring(24576);
    std::vector<uint8_t> all = Bytes(24576, 1);
    ASSERT_EQ(ring.Push(all.data(), 24576, 0), 0u);
    EXPECT_EQ(Free(ring), 0u);
    uint32_t used = 0;
    ring.GetUsedSize(&used);
    EXPECT_EQ(used, 24576u);
    EXPECT_EQ(ring.Push(all.data(), 1, 0), 1u);
    Part p = Front(ring);
    EXPECT_EQ(p.length, 24576u);
    EXPECT_EQ(memcmp(p.address, all.data(), 24576), 0);
}

TEST_F(CAnnulusBufferTest, RefusedPushesChangeNothing)
{
    CAnnulusBuffer ring(100);
    std::vector<uint8_t> data = Bytes(60, 0);
    EXPECT_EQ(ring.Push(nullptr, 10, 0), 1u);
    EXPECT_EQ(ring.Push(data.data(), 0, 0), 1u);
    EXPECT_EQ(ring.Push(data.data(), 0, 10), 1u);
    EXPECT_EQ(ring.Push(data.data(), 60, 41), 1u); // extra counts against the free bytes
    EXPECT_EQ(ring.Push(data.data(), 101, 0), 1u);
    EXPECT_EQ(ring.Push(data.data(), 1, 0xFFFFFFFFu), 1u); // no wrap-around of extra + length
    EXPECT_EQ(Count(ring), 0u);
    EXPECT_EQ(Free(ring), 100u);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(CAnnulusBufferTest, ExtraBytesAreReservedInFrontOfTheData)
{
    CAnnulusBuffer ring(64);
    std::vector<uint8_t> a = Bytes(10, 0x40), b = Bytes(6, 0x80);
    ASSERT_EQ(ring.Push(a.data(), 10, 4), 0u);
    ASSERT_EQ(ring.Push(b.data(), 6, 2), 0u);
    EXPECT_EQ(Free(ring), 64u - 14u - 8u);
    Part first = Front(ring);
    EXPECT_EQ(first.length, 10u);
    EXPECT_EQ(first.extra, 4u);
    EXPECT_EQ(memcmp(first.address + 4, a.data(), 10), 0);
    ASSERT_EQ(ring.Pop(), 0u);
    Part second = Front(ring);
    EXPECT_EQ(second.address, first.address + 14); // right behind the first part
    EXPECT_EQ(second.extra, 2u);
    EXPECT_EQ(memcmp(second.address + 2, b.data(), 6), 0);
    ASSERT_EQ(ring.Pop(), 0u);
    EXPECT_EQ(Free(ring), 64u);
}

// 24576 bytes holding A (0..10000) and B (10000..20000): once A is gone, 8000 bytes
// wrap to the block's start; 3000 more would reach into B although 6576 bytes are free.
TEST_F(CAnnulusBufferTest, WrapsToTheStartOnlyWhereNothingIsOverwritten)
{
    CAnnulusBuffer ring(24576);
    std::vector<uint8_t> a = Bytes(10000, 1), b = Bytes(10000, 2), c = Bytes(8000, 3), d = Bytes(3000, 4);
    ASSERT_EQ(ring.Push(a.data(), 10000, 0), 0u);
    uint8_t* block = Front(ring).address;
    ASSERT_EQ(ring.Push(b.data(), 10000, 0), 0u);
    ASSERT_EQ(ring.Pop(), 0u);
    ASSERT_EQ(Front(ring).address, block + 10000);

    ASSERT_EQ(ring.Push(c.data(), 8000, 0), 0u);
    EXPECT_EQ(Free(ring), 6576u);
    EXPECT_EQ(ring.Push(d.data(), 3000, 0), 1u);
    EXPECT_EQ(Free(ring), 6576u);
    EXPECT_EQ(Count(ring), 2u);
    EXPECT_TRUE(Lines().empty()); // refused without a line
    EXPECT_EQ(memcmp(block + 10000, b.data(), 10000), 0); // B intact

    ASSERT_EQ(ring.Pop(), 0u); // B gone: C is the front, at the block's start
    Part front = Front(ring);
    EXPECT_EQ(front.address, block);
    EXPECT_EQ(memcmp(front.address, c.data(), 8000), 0);
    ASSERT_EQ(ring.Push(d.data(), 3000, 0), 0u);
    ASSERT_EQ(ring.Pop(), 0u);
    front = Front(ring);
    EXPECT_EQ(front.address, block + 8000);
    EXPECT_EQ(memcmp(front.address, d.data(), 3000), 0);
}

// The parts behind the front, across the wrap to the block's start; pushes behind them
// leave their records and bytes where they are.
TEST_F(CAnnulusBufferTest, PartsBehindTheFrontAcrossTheWrap)
{
    CAnnulusBuffer ring(100);
    std::vector<uint8_t> a = Bytes(40, 1), b = Bytes(50, 2), c = Bytes(30, 3), d = Bytes(5, 4);
    ASSERT_EQ(ring.Push(a.data(), 40, 0), 0u);
    uint8_t* block = Front(ring).address;
    ASSERT_EQ(ring.Push(b.data(), 50, 2), 0u);
    ASSERT_EQ(ring.Pop(), 0u); // B (40..92) is the front
    ASSERT_EQ(ring.Push(c.data(), 30, 0), 0u); // wraps to 0..30
    struct Want {
        uint8_t* address;
        uint32_t length;
        uint32_t extra;
        const std::vector<uint8_t>* bytes;
    };
    const Want want[] = {{block + 40, 50, 2, &b}, {block, 30, 0, &c}};
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < 2; ++i) {
            Part p = {nullptr, 0, 0};
            ASSERT_EQ(ring.Part(i, &p.address, &p.length, &p.extra), 0u) << i;
            EXPECT_EQ(p.address, want[i].address) << i;
            EXPECT_EQ(p.length, want[i].length) << i;
            EXPECT_EQ(p.extra, want[i].extra) << i;
            EXPECT_EQ(memcmp(p.address + p.extra, want[i].bytes->data(), p.length), 0) << i;
        }
        ASSERT_EQ(ring.Push(d.data(), 5, 0), 0u) << "room behind C"; // the second pass sees B and C unmoved
    }
    Part p = {nullptr, 0, 0};
    EXPECT_EQ(ring.Part(4, &p.address, &p.length, &p.extra), 1u);
    EXPECT_EQ(ring.Part(0, nullptr, &p.length, &p.extra), 1u);
    ASSERT_EQ(ring.Part(3, &p.address, &p.length, &p.extra), 0u);
    EXPECT_EQ(p.address, block + 35);
    EXPECT_TRUE(Lines().empty());
}

// A 100-byte ring holding B (60..90), C (0..50) and D (50..60): the wrapped parts
// reach the front exactly, so even 10 bytes are refused though 10 are free.
TEST_F(CAnnulusBufferTest, WrappedPartsReachingTheFrontBlockEveryPush)
{
    CAnnulusBuffer ring(100);
    std::vector<uint8_t> fill = Bytes(60, 9), b = Bytes(30, 0x20), c = Bytes(50, 0x30), d = Bytes(10, 0x40);
    ASSERT_EQ(ring.Push(fill.data(), 60, 0), 0u);
    uint8_t* block = Front(ring).address;
    ASSERT_EQ(ring.Push(b.data(), 30, 0), 0u); // 60..90
    ASSERT_EQ(ring.Pop(), 0u);
    ASSERT_EQ(ring.Push(c.data(), 50, 0), 0u); // does not fit 90..140: goes to 0..50
    ASSERT_EQ(ring.Push(d.data(), 10, 0), 0u); // 50..60
    ASSERT_EQ(Free(ring), 10u);

    std::vector<uint8_t> e = Bytes(10, 0x50);
    EXPECT_EQ(ring.Push(e.data(), 10, 0), 1u);
    EXPECT_EQ(ring.Push(e.data(), 1, 0), 1u);
    EXPECT_EQ(Free(ring), 10u);
    EXPECT_EQ(Count(ring), 3u);
    EXPECT_EQ(memcmp(block + 60, b.data(), 30), 0);
    EXPECT_TRUE(Lines().empty());

    // The order of the parts is the push order.
    const std::vector<uint8_t>* expected[] = {&b, &c, &d};
    for (const auto* want : expected) {
        Part p = Front(ring);
        ASSERT_EQ(p.length, want->size());
        EXPECT_EQ(memcmp(p.address, want->data(), want->size()), 0);
        ASSERT_EQ(ring.Pop(), 0u);
    }
    EXPECT_EQ(Free(ring), 100u);
}

// With the front part at the block's start the parts run on from there without a
// gap, so the free count is exactly the room behind the last part.
TEST_F(CAnnulusBufferTest, FrontAtTheBlockStartFillsUpToTheEnd)
{
    CAnnulusBuffer ring(100);
    std::vector<uint8_t> data = Bytes(70, 0);
    ASSERT_EQ(ring.Push(data.data(), 70, 0), 0u);
    uint8_t* block = Front(ring).address;
    EXPECT_EQ(ring.Push(data.data(), 30, 1), 1u); // 31 bytes, 30 free
    EXPECT_EQ(Free(ring), 30u);
    EXPECT_TRUE(Lines().empty());
    ASSERT_EQ(ring.Push(data.data(), 25, 5), 0u); // ending exactly at the block's end
    EXPECT_EQ(Free(ring), 0u);
    ASSERT_EQ(ring.Pop(), 0u);
    Part last = Front(ring);
    EXPECT_EQ(last.address, block + 70);
    EXPECT_EQ(memcmp(last.address + 5, data.data(), 25), 0);
}

TEST_F(CAnnulusBufferTest, EmptyRingFrontPopAndClear)
{
    CAnnulusBuffer ring(256);
    uint8_t* address = nullptr;
    uint32_t length = 0, extra = 0;
    EXPECT_EQ(ring.Front(&address, &length, &extra), 1u);
    EXPECT_EQ(ring.Pop(), 1u);

    std::vector<uint8_t> data = Bytes(50, 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ring.Push(data.data(), 50, 10), 0u);
    EXPECT_EQ(Free(ring), 16u);
    uint8_t* block = nullptr;
    ASSERT_EQ(ring.Front(&block, &length, &extra), 0u);
    EXPECT_EQ(ring.Clear(), 0u);
    EXPECT_EQ(Free(ring), 256u);
    EXPECT_EQ(Count(ring), 0u);
    uint32_t capacity = 0;
    ring.GetCapacity(&capacity);
    EXPECT_EQ(capacity, 256u);
    // The block is kept: the next part starts at its beginning again.
    ASSERT_EQ(ring.Push(data.data(), 50, 0), 0u);
    EXPECT_EQ(Front(ring).address, block);
}

TEST_F(CAnnulusBufferTest, LifeCycle)
{
    CAnnulusBuffer ring;
    uint32_t capacity = 1;
    ring.GetCapacity(&capacity);
    EXPECT_EQ(capacity, 0u);
    uint8_t byte = 7;
    EXPECT_EQ(ring.Push(&byte, 1, 0), 1u); // no block (the uncreated lock logs its own lines)
    Reset();
    EXPECT_EQ(ring.Destroy(), 1u);
    EXPECT_EQ(ring.Initialize(0), 1u);
    EXPECT_EQ(ring.Initialize(nullptr, 16), 1u);
    EXPECT_TRUE(Lines().empty());

    ASSERT_EQ(ring.Initialize(24576), 0u);
    std::vector<uint8_t> data = Bytes(1000, 0);
    ASSERT_EQ(ring.Push(data.data(), 1000, 0), 0u);

    // A second Initialize logs the old capacity and starts afresh.
    Reset();
    ASSERT_EQ(ring.Initialize(4096), 0u);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[Velmarkit] client/src/src/annulusbuffer.cpp ZEP_CommonKit::CAnnulusBuffer::Initialize ",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find(" 24576.\n"), std::string::npos) << lines[0];
    ring.GetCapacity(&capacity);
    EXPECT_EQ(capacity, 4096u);
    EXPECT_EQ(Count(ring), 0u);
    EXPECT_EQ(Free(ring), 4096u);

    // A block handed in is owned by the ring (released by Destroy; ASan checks it).
    ASSERT_EQ(ring.Initialize(new uint8_t[512], 512), 0u);
    ring.GetCapacity(&capacity);
    EXPECT_EQ(capacity, 512u);
    ASSERT_EQ(ring.Push(data.data(), 512, 0), 0u);

    EXPECT_EQ(ring.Destroy(), 0u);
    EXPECT_EQ(ring.Destroy(), 1u);
    EXPECT_EQ(ring.Push(data.data(), 1, 0), 1u);
    EXPECT_EQ(ring.Pop(), 1u);

    CAnnulusBuffer given(new uint8_t[64], 64);
    given.GetCapacity(&capacity);
    EXPECT_EQ(capacity, 64u);
}

// The talk-back pattern: one thread pushes, another reads the front and pops it.
TEST_F(CAnnulusBufferTest, ProducerAndConsumerKeepTheOrder)
{
    CAnnulusBuffer ring(4096);
    constexpr uint32_t kParts = 4000;
    std::vector<uint32_t> received;
    received.reserve(kParts);
    std::thread consumer([&] {
        for (int spins = 0; received.size() < kParts && spins < 5000000; ++spins) {
            uint8_t* address;
            uint32_t length, extra;
            if (ring.Front(&address, &length, &extra) != 0) {
                std::this_thread::yield();
                continue;
            }
            uint32_t serial;
            memcpy(&serial, address + extra, sizeof serial);
            for (uint32_t i = sizeof serial; i < length; ++i)
                if (address[extra + i] != static_cast<uint8_t>(serial + i))
                    serial = 0xFFFFFFFFu;
            received.push_back(serial);
            ring.Pop();
        }
    });
    for (uint32_t n = 0, spins = 0; n < kParts && spins < 5000000; ++spins) {
        uint8_t part[300];
        uint32_t length = 4 + (n * 37) % 290;
        memcpy(part, &n, sizeof n);
        for (uint32_t i = sizeof n; i < length; ++i)
            part[i] = static_cast<uint8_t>(n + i);
        if (ring.Push(part, length, n % 3) == 0)
            ++n;
        else
            std::this_thread::yield();
    }
    consumer.join();
    ASSERT_EQ(received.size(), kParts);
    for (uint32_t i = 0; i < kParts; ++i)
        ASSERT_EQ(received[i], i);
}

} // namespace
