// The binary archive: byte order of every field kind, count words before fixed arrays,
// the mode and bounds rules, and nested objects continuing the byte stream.
#include <gtest/gtest.h>

#include <cstring>

#include "binary_support.h"
#include "interface/ibinarypacketbase.h"
#include "interface/imediapacketbase.h"
#include "packetheader.h"
#include "serializebinary/serializebinary.h"

using ZEP_SerializeObject::CSerializeBinary;
using namespace binarytest;

namespace {

// OPERATION_BIG fills all four bytes and has a different first and last byte, so a narrowed or
// byte-swapped enum write shows up as something other than 7A 00 00 01.
enum eStandInOperation { OPERATION_NONE = 0, OPERATION_BIG = 0x7A000001 };

// A stand-in record with one field of each kind the archive carries.
struct CStandInRecord : ZEP_SerializeObject::ISerializeBinaryObject {
    uint8_t m_byByte = 0;
    char m_cChar = 0;
    uint16_t m_wShort = 0;
    uint32_t m_dwWord = 0;
    int32_t m_iSigned = 0;
    eStandInOperation m_eOperation = OPERATION_NONE;
    uint32_t m_adwWords[3] = {0, 0, 0};
    char m_acName[16] = {};
    int m_iSerializeCalls = 0;

    // One chain serves both directions: the archive's mode decides whether each field is written
    // or read, so the order here is the wire order. The call counter lets tests tell a record that
    // was never entered from one whose fields merely stayed the same.
    uint32_t Serialize(CSerializeBinary& archive) override
    {
        ++m_iSerializeCalls;
        archive & m_byByte & m_cChar & m_wShort & m_dwWord & m_iSigned & m_eOperation & m_adwWords & m_acName;
        return 1;
    }
    // The last two terms include the count word before each array: 4 + 3 * 4 = 16 for the words
    // and 4 + 16 = 20 for the name, 52 in all. Adding a field means changing this sum, kRecordHex
    // and the positions the tests expect.
    uint32_t GetSize(uint32_t* pSize) override
    {
        *pSize = 1 + 1 + 2 + 4 + 4 + 4 + 16 + 20;
        return 0;
    }
};

// A stand-in discovery packet nesting a record between two words, reached through its base.
struct CStandInProbe : ZEP_NWCommunicationEngine::IBinaryPacketBase {
    uint32_t m_dwHead = 0;
    CStandInRecord m_Record;
    uint16_t m_wTail = 0;
    // The record goes through the same archive, so it starts at offset 4 where the head ended, and
    // the tail follows at offset 56.
    uint32_t Serialize(CSerializeBinary& archive) override
    {
        archive & m_dwHead & m_Record & m_wTail;
        return 1;
    }
    uint32_t GetSize(uint32_t* pSize) override
    {
        *pSize = 4 + 52 + 2;
        return 0;
    }
};

// Each value makes its byte order visible: -2 must appear as FF FF FF FE, and 0x1234 as 12 34. The
// name's 13 bytes after "abc" are zero because the member initializer cleared the array.
CStandInRecord FilledRecord()
{
    CStandInRecord r;
    r.m_byByte = 0xAB;
    r.m_cChar = 'z';
    r.m_wShort = 0x1234;
    r.m_dwWord = 0x05011154;
    r.m_iSigned = -2;
    r.m_eOperation = OPERATION_BIG;
    r.m_adwWords[0] = 1;
    r.m_adwWords[1] = 2;
    r.m_adwWords[2] = 3;
    std::strcpy(r.m_acName, "abc");
    return r;
}

// The first row holds the six scalar fields, the second the words behind their count of 3. The
// name's count is 00 00 00 10, the array's 16 elements rather than the 3 characters in use.
const char* const kRecordHex =
    "AB 7A 12 34 05 01 11 54 FF FF FF FE 7A 00 00 01 "
    "00 00 00 03 00 00 00 01 00 00 00 02 00 00 00 03 "
    "00 00 00 10 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00 00";

TEST(SerializeBinary, EveryFieldKindIsBigEndianAndCountWordsPrecedeArrays)
{
    LogCapture log;
    CStandInRecord in = FilledRecord();
    uint8_t buffer[64];
    // The filler differs from zero so that a write beyond the 52 bytes of the record would change
    // buffer[52].
    std::memset(buffer, 0xEE, sizeof buffer);
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    archive & in;
    uint32_t position = 0;
    archive.GetPosition(&position);
    ASSERT_EQ(52u, position);
    EXPECT_EQ(kRecordHex, Hex(buffer, position));
    EXPECT_EQ(0xEE, buffer[52]);

    CStandInRecord out;
    // Decoding is bounded by the 52 bytes written, not the 64 of the buffer, so IsEnd holds only
    // if the record reads back exactly as much as it wrote.
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, buffer, position));
    archive & out;
    archive.GetPosition(&position);
    EXPECT_EQ(52u, position);
    EXPECT_TRUE(archive.IsEnd());
    EXPECT_EQ(in.m_byByte, out.m_byByte);
    EXPECT_EQ(in.m_cChar, out.m_cChar);
    EXPECT_EQ(in.m_wShort, out.m_wShort);
    EXPECT_EQ(in.m_dwWord, out.m_dwWord);
    EXPECT_EQ(in.m_iSigned, out.m_iSigned);
    EXPECT_EQ(in.m_eOperation, out.m_eOperation);
    EXPECT_EQ(0, std::memcmp(in.m_adwWords, out.m_adwWords, sizeof in.m_adwWords));
    EXPECT_EQ(0, std::memcmp(in.m_acName, out.m_acName, sizeof in.m_acName));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(SerializeBinary, ClearedArrayCountWritesRawArraysUntilTheNextInitialize)
{
    uint32_t words[3] = {1, 2, 3};
    uint8_t buffer[32];
    CSerializeBinary archive;
    // Cleared before Initialize on purpose: the setting must not survive it, so the count word 00
    // 00 00 03 is still expected below.
    archive.SetArrayCount(0);
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    EXPECT_FALSE(archive.IsRawArray()); // Initialize sets the flag again
    archive & words;
    uint32_t position = 0;
    archive.GetPosition(&position);
    EXPECT_EQ("00 00 00 03 00 00 00 01 00 00 00 02 00 00 00 03", Hex(buffer, position));

    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    // Here the order is reversed, and the same array takes 12 bytes instead of 16.
    archive.SetArrayCount(0);
    EXPECT_TRUE(archive.IsRawArray());
    archive & words;
    archive.GetPosition(&position);
    EXPECT_EQ("00 00 00 01 00 00 00 02 00 00 00 03", Hex(buffer, position));

    // Decoding raw: three words, no count.
    uint32_t back[3] = {0, 0, 0};
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, buffer, 12));
    // The flag has to be cleared again after this Initialize. Otherwise the first word would be
    // taken as a count, and back[1] would come out as 3 instead of 2.
    archive.SetArrayCount(0);
    archive & back;
    EXPECT_EQ(2u, back[1]);
    EXPECT_TRUE(archive.IsEnd());
}

TEST(SerializeBinary, CountWordIsIgnoredOnRead)
{
    // Counts below, equal to and above the real three elements, up to the largest word. The
    // array's own size decides how much is read, so the position is 4 + 3 * 4 = 16 each time and
    // the next field is found intact.
    for (uint32_t count : {0u, 3u, 5u, 0xFFFFFFFFu}) {
        Bytes wire;
        PutU32(wire, count);
        PutU32(wire, 7);
        PutU32(wire, 8);
        PutU32(wire, 9);
        PutU32(wire, 0xCAFE);
        uint32_t words[3] = {0, 0, 0};
        uint32_t next = 0;
        CSerializeBinary archive;
        ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, wire.data(),
                                         static_cast<uint32_t>(wire.size())));
        archive & words;
        uint32_t position = 0;
        archive.GetPosition(&position);
        EXPECT_EQ(16u, position) << count;
        archive & next;
        EXPECT_EQ(7u, words[0]);
        EXPECT_EQ(9u, words[2]);
        EXPECT_EQ(0xCAFEu, next) << count;
    }
}

TEST(SerializeBinary, InitializeRefusesBadArgumentsAndKeepsItsState)
{
    uint8_t buffer[8] = {0, 0, 0, 1, 0, 0, 0, 2};
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, buffer, sizeof buffer));
    uint32_t first = 0;
    // Reading one word first moves the position to 4, so a refused Initialize that reset the
    // position or the mode would be noticed.
    archive & first;

    // The first three cases pair a bad mode with a good buffer; the rest pair a valid mode with a
    // null pointer, a zero size or both.
    struct Case {
        int32_t mode;
        uint8_t* data;
        uint32_t size;
    } const cases[] = {{0, buffer, 8}, {3, buffer, 8}, {-1, buffer, 8}, {2, nullptr, 8}, {2, buffer, 0}, {1, nullptr, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(1u, archive.Initialize(c.mode, c.data, c.size)) << c.mode << " " << c.size;
        uint32_t position = 0;
        archive.GetPosition(&position);
        EXPECT_EQ(4u, position);
        EXPECT_TRUE(archive.IsDecode());
    }
    // Read-only bytes are for decoding only.
    const uint8_t* constant = buffer;
    EXPECT_EQ(1u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, constant, 8));
    uint32_t second = 0;
    // Reading 2 here shows that the archive still decodes the first buffer from offset 4 after all
    // the refusals.
    archive & second;
    EXPECT_EQ(2u, second);
    EXPECT_TRUE(CSerializeBinary::IsInvalidMode(0));
    EXPECT_FALSE(CSerializeBinary::IsInvalidMode(2));
}

TEST(SerializeBinary, EncodingIntoATooSmallBufferStopsAtTheFieldThatDoesNotFit)
{
    // The header is nine words, 36 bytes. With 35 bytes, eight words fit and one write fails; with
    // 20, five fit and four fail; with 3, none fit and all nine fail. Each field that fails logs
    // its own line.
    for (uint32_t size : {36u, 35u, 20u, 3u}) {
        LogCapture log;
        ZEP_NWCommunicationEngine::CPacketHeader header;
        header.SetSerial(258);
        header.SetLength(300);
        Bytes buffer(size, 0xEE);
        CSerializeBinary archive;
        ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer.data(), size));
        archive.Encode(header);
        uint32_t position = 0;
        archive.GetPosition(&position);
        const uint32_t expected = size / 4 * 4; // every field is one word
        EXPECT_EQ(expected, position) << size;
        const size_t failed =
            log.Count({"[Velmarkit] client/src/src/serializebinary.cpp ZEP_SerializeObject::CSerializeBinary::Write ",
                       " Failed.\n"});
        EXPECT_EQ((36u - expected) / 4, failed) << size;
        // A packet with the same serial and body length supplies the reference bytes. Only the
        // part that fitted is compared, at most the 36 header bytes, so the body's content plays
        // no role.
        const Bytes full = CommandPacket(258, 0, Bytes(300, 0));
        EXPECT_EQ(Hex(full.data(), expected), Hex(buffer.data(), expected));
        // A field that does not fit leaves no partial bytes: with size 35, the last three keep
        // their filler.
        for (uint32_t i = expected; i < size; ++i)
            EXPECT_EQ(0xEE, buffer[i]);
    }
}

TEST(SerializeBinary, AtTheEndWritesFailLoudlyAndReadsFailSilentlyWithoutTouchingFields)
{
    LogCapture log;
    uint8_t buffer[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, buffer, sizeof buffer));
    uint32_t word = 0;
    uint32_t cut = 0x11223344;
    archive & word & cut;
    EXPECT_EQ(0x12345678u, word);
    EXPECT_EQ(0x11223344u, cut); // two bytes left: the field keeps its value
    uint16_t tail = 0;
    // The failed four-byte read did not move the position, so the two bytes left can still be read
    // as a smaller field.
    archive & tail;
    EXPECT_EQ(0x9ABCu, tail);
    EXPECT_TRUE(archive.IsEnd());
    archive & word;
    EXPECT_EQ(0x12345678u, word);
    EXPECT_TRUE(log.Lines().empty());

    // The word and the tail fill the six bytes exactly. The two writes after that both fail, which
    // gives the two log lines counted below; the decoding half was already checked to have logged
    // nothing.
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    archive & word & tail;
    EXPECT_TRUE(archive.IsEnd());
    archive & tail & word;
    uint32_t position = 0;
    archive.GetPosition(&position);
    EXPECT_EQ(6u, position);
    EXPECT_EQ(2u, log.Count({"ZEP_SerializeObject::CSerializeBinary::Write", "Failed."}));
}

TEST(SerializeBinary, SkipPassesOverWholeRunsOnlyAndRemainingCountsWhatIsLeft)
{
    uint8_t buffer[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        uint32_t first, second; // two skips in a row
        uint32_t firstResult, secondResult, position, remaining;
    };
    // A refused skip leaves the archive usable. In the second row, 4 bytes pass and 7 are refused
    // with 6 left, so the position stays at 4. In the fifth, the huge skip fails and the next one
    // still moves from 0 to 1.
    const Case cases[] = {
        {4, 6, 0, 0, 10, 0},  // to the end exactly
        {4, 7, 0, 1, 4, 6},   // one byte too many: nothing moves
        {0, 10, 0, 0, 10, 0}, // an empty skip
        {11, 0, 1, 0, 0, 10}, // past the end from the start
        {0xFFFFFFFFu, 1, 1, 0, 1, 9},
        {10, 0, 0, 0, 10, 0}, // nothing is left to pass over: 0 bytes still pass
    };
    for (const Case& c : cases) {
        CSerializeBinary archive;
        ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, buffer, sizeof buffer));
        EXPECT_EQ(archive.Skip(c.first), c.firstResult) << c.first;
        EXPECT_EQ(archive.Skip(c.second), c.secondResult) << c.first << "+" << c.second;
        // Starts at a value no case expects, so the check passes only if GetPosition writes its
        // result.
        uint32_t position = 99;
        archive.GetPosition(&position);
        EXPECT_EQ(position, c.position) << c.first << "+" << c.second;
        EXPECT_EQ(archive.Remaining(), c.remaining) << c.first << "+" << c.second;
    }
    // A skip reads: it is refused in encode mode and writes nothing.
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    EXPECT_EQ(archive.Skip(1), 1u);
    EXPECT_EQ(archive.Remaining(), 10u);
    // Clean drops the buffer's extent, so the 10 bytes still remaining a moment ago become 0.
    archive.Clean();
    EXPECT_EQ(archive.Remaining(), 0u);
}

TEST(SerializeBinary, FieldOperatorOnACleanedArchiveLogsOncePerCallAndChangesNothing)
{
    LogCapture log;
    uint8_t buffer[64] = {};
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    archive.Clean();
    CStandInRecord record = FilledRecord();
    uint32_t word = 5;
    uint32_t words[3] = {1, 2, 3};
    // The chain carries on after a failure, giving three calls and three log lines. The array
    // counts as one call, not one per element, and the record is turned away before its Serialize
    // runs.
    archive & word & words & record;
    EXPECT_EQ(0, record.m_iSerializeCalls);
    EXPECT_EQ(5u, word);
    EXPECT_EQ(3u, words[2]);
    uint32_t position = 9;
    archive.GetPosition(&position);
    EXPECT_EQ(0u, position);
    EXPECT_EQ(0, buffer[0]);
    EXPECT_EQ(3u, log.Count({"[Velmarkit] client/src/inc/serializebinary/serializebinary.h "
                             "ZEP_SerializeObject::CSerializeBinary::operator & ",
                             " Failed.\n"}));
    EXPECT_EQ(3u, log.Lines().size());
}

TEST(SerializeBinary, NestedObjectsContinueTheStreamAndReachOverridesThroughTheirBase)
{
    CStandInProbe probe;
    probe.m_dwHead = 0xA1B2C3D4;
    probe.m_Record = FilledRecord();
    probe.m_wTail = 0xBEEF;
    uint8_t buffer[80];
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    // Through the base reference, only virtual dispatch can reach the probe's Serialize. The 58
    // bytes expected below are 4 for the head, 52 for the record and 2 for the tail.
    ZEP_NWCommunicationEngine::IBinaryPacketBase& base = probe;
    archive & base;
    uint32_t position = 0;
    archive.GetPosition(&position);
    ASSERT_EQ(58u, position);
    EXPECT_EQ(std::string("A1 B2 C3 D4 ") + kRecordHex + " BE EF", Hex(buffer, position));

    CStandInProbe back;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, buffer, position));
    ZEP_NWCommunicationEngine::IBinaryPacketBase& backBase = back;
    archive.Decode(backBase);
    EXPECT_EQ(0xA1B2C3D4u, back.m_dwHead);
    EXPECT_EQ(-2, back.m_Record.m_iSigned);
    EXPECT_EQ(0xBEEFu, back.m_wTail);
    // The new record's counter starts at 0, so 1 means that decoding the outer packet entered the
    // nested record exactly once.
    EXPECT_EQ(1, back.m_Record.m_iSerializeCalls);

    // The bare bases write only their type id.
    ZEP_NWCommunicationEngine::IMediaPacketBase media(0x0102);
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    archive & media;
    archive.GetPosition(&position);
    EXPECT_EQ("00 00 01 02", Hex(buffer, position));
    uint32_t size = 0;
    EXPECT_EQ(0u, media.GetSize(&size));
    EXPECT_EQ(4u, size);
}

TEST(SerializeBinary, ByteOrderHelpers)
{
    using namespace ZEP_SerializeObject;
    EXPECT_EQ(0x3412u, ByteSwap16(0x1234));
    EXPECT_EQ(0x78563412u, ByteSwap32(0x12345678));
    // These expected values hold on a little-endian host, where network order means reversing the
    // bytes: 05 01 11 54 becomes 54 11 01 05. A single char has nothing to reverse.
    EXPECT_EQ(0x54110105u, NetworkOrder<uint32_t>(0x05011154));
    EXPECT_EQ(-16777217, NetworkOrder<int32_t>(-2)); // FF FF FF FE read back little-endian
    EXPECT_EQ('q', NetworkOrder<char>('q'));
    uint16_t value = 0x0102;
    uint16_t swapped = 0;
    EXPECT_EQ(0u, NetworkOrderCopy(&swapped, &value));
    EXPECT_EQ(0x0201u, swapped);
    // With the same address as source and destination, the call still returns 0 but the value
    // stays 0x0102, so it does not serve to swap a value in place.
    EXPECT_EQ(0u, NetworkOrderCopy(&value, &value));
    EXPECT_EQ(0x0102u, value);
}

} // namespace
