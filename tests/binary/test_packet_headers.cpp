// The command packet header and the media channel's headers and records: their bytes
// on the wire, reading them back, and the magic and version checks with their lines.
#include <gtest/gtest.h>

#include "binary_support.h"
#include "mediapacketheader.h"
#include "packetheader.h"
#include "serializebinary/serializebinary.h"

using ZEP_NWCommunicationEngine::CMediaPacketFlag;
using ZEP_NWCommunicationEngine::CMediaPacketFlagReply;
using ZEP_NWCommunicationEngine::CMediaPacketHeader;
using ZEP_NWCommunicationEngine::CMediaPacketSegmentHeader;
using ZEP_NWCommunicationEngine::CPacketDepict;
using ZEP_NWCommunicationEngine::CPacketHeader;
using ZEP_NWCommunicationEngine::IMediaPacketBase;
using ZEP_NWRealStream::CMediaPacketStreamTime;
using ZEP_SerializeObject::CSerializeBinary;
using namespace binarytest;

namespace {

// Encodes the objects one after the other, as an owner that sends does.
Bytes EncodeAll(std::initializer_list<IMediaPacketBase*> objects)
{
    // The largest set encoded in these tests is a 32-byte media header followed by a 4-byte flag,
    // 36 bytes in all, so 256 leaves ample room. A longer list of objects needs this size looked
    // at again.
    uint8_t buffer[256];
    CSerializeBinary archive;
    EXPECT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, buffer, sizeof buffer));
    // All objects go through one archive without a new Initialize, so each starts where the one
    // before it stopped, and the position read afterwards is the total for the whole list.
    for (IMediaPacketBase* object : objects)
        archive.Encode(*object);
    uint32_t position = 0;
    // The position is read before Clean and cuts the result to the bytes written; the rest of the
    // buffer was never set and must not reach a comparison.
    archive.GetPosition(&position);
    archive.Clean();
    return Bytes(buffer, buffer + position);
}

// The object comes back through a reference because ASSERT_EQ needs a function returning void. A
// failed assertion leaves only this function: the calling test carries on with an object that was
// not decoded.
template <typename T>
void DecodeFrom(const Bytes& wire, T& object)
{
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, wire.data(), static_cast<uint32_t>(wire.size())));
    archive.Decode(object);
    archive.Clean();
}

TEST(CommandPacketHeader, WireBytesAndReadBack)
{
    CPacketHeader header;
    uint32_t size = 0;
    EXPECT_EQ(0u, header.GetSize(&size));
    EXPECT_EQ(36u, size);
    // The values are chosen to show byte order: 258 is 0x0102 and appears as 00 00 01 02 in the
    // third word, 300 is 0x012C and appears as 00 00 01 2C in the fifth.
    header.SetSerial(258);
    header.SetFlag(0);
    header.SetLength(300);
    EXPECT_EQ("05 01 11 54 00 00 10 01 00 00 01 02 00 00 00 00 00 00 01 2C 00 00 00 03 "
              "00 00 00 00 00 00 00 00 00 00 00 00",
              Hex(EncodeAll({&header})));

    // An error answer to serial 7: flag 1, no body.
    CPacketHeader error;
    error.SetSerial(7);
    error.SetFlag(1);
    EXPECT_EQ(Hex(CommandPacket(7, 1, Bytes())), Hex(EncodeAll({&error})));

    // Whatever the count word says, three reserved words are read.
    for (uint32_t count : {3u, 0u, 9u}) {
        Bytes wire = CommandPacket(0x01020304, 1, Bytes(17, 0));
        // Bytes 20 to 23 hold the count word, most significant byte first, so the low byte at 23
        // is enough to set it to 3, 0 or 9.
        wire[20] = 0;
        wire[23] = static_cast<uint8_t>(count);
        // The 17 body bytes are cut off while the length word keeps saying 17, so the header has
        // to decode from its own 36 bytes alone.
        wire.resize(36);
        CPacketHeader back;
        // The archive is kept here instead of going through DecodeFrom, because its position after
        // decoding is the evidence: it must be 36 for a count of 0 or 9 just as for 3.
        CSerializeBinary archive;
        ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, wire.data(), 36u));
        archive.Decode(back);
        uint32_t position = 0, serial = 0, flag = 0, length = 0;
        archive.GetPosition(&position);
        EXPECT_EQ(36u, position);
        back.GetSerial(&serial);
        back.GetFlag(&flag);
        back.GetLength(&length);
        EXPECT_EQ(0x01020304u, serial);
        EXPECT_EQ(1u, flag);
        EXPECT_EQ(17u, length);
        EXPECT_EQ(0u, back.CheckMagic());
        EXPECT_EQ(0u, back.CheckVersion());
    }
    // Serialize answers 1 whatever happens; callers ignore it.
    CSerializeBinary unused;
    EXPECT_EQ(1u, header.Serialize(unused));
}

TEST(CommandPacketHeader, MagicAndVersionChecks)
{
    // The expected lines print the words as signed decimals, the header's own value first and the
    // received one second: 0x05011154 is 83956052, 0x1001 is 4097, and a received 0xFFFFFFFF comes
    // out as -1.
    struct Case {
        uint32_t magic, version;
        uint32_t magicResult, versionResult;
        const char* line;
    } const cases[] = {
        {0x05011154, 0x1001, 0, 0, nullptr},
        {0x05011150, 0x1001, 1, 0, "]:%d Magic = 83956052  m_dwMagic = 83956048\n"},
        {0x05011154, 0x1002, 0, 1, "]:%d Version = 4097  m_dwVersion = 4098\n"},
        {0xFFFFFFFF, 0x1001, 1, 0, "]:%d Magic = 83956052  m_dwMagic = -1\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each case empties the stored lines. It is in place before the decode,
        // so a line logged while decoding would also count against the case.
        LogCapture log;
        CPacketHeader header;
        DecodeFrom(CommandPacket(1, 0, Bytes(), c.magic, c.version), header);
        EXPECT_EQ(c.magicResult, header.CheckMagic());
        EXPECT_EQ(c.versionResult, header.CheckVersion());
        const auto lines = log.Lines();
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Both checks have run by now, so a single line means that the one that passed logged
        // nothing.
        ASSERT_EQ(1u, lines.size());
        const std::string& line = lines[0];
        // No case has both words wrong, so the magic result alone tells which of the two functions
        // must have written the line.
        const char* function = c.magicResult != 0 ? "[ZEP_NWCommunicationEngine::CPacketHeader::CheckMagic]:"
                                                  : "[ZEP_NWCommunicationEngine::CPacketHeader::CheckVersion]:";
        EXPECT_EQ(0u, line.find(function)) << line;
        std::string tail(c.line);
        // The log holds a number where the table has %d. The start of the line and the text from
        // the first space on are therefore compared separately, and the number itself is left
        // unchecked.
        tail = tail.substr(tail.find(" ")); // past "]:%d"
        EXPECT_NE(std::string::npos, line.find(tail)) << line;
    }
}

TEST(MediaPacketHeader, FreshHeaderFlagPacketAndReadBack)
{
    CMediaPacketHeader header;
    uint32_t size = 0;
    header.GetSize(&size);
    EXPECT_EQ(32u, size);
    EXPECT_EQ("05 01 11 50 00 00 10 01 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00",
              Hex(EncodeAll({&header})));

    // The handshake packet for media session 7: header with depict length 4, then the flag.
    CMediaPacketFlag flag;
    flag.SetFlag(7);
    // The depict length counts the bytes that follow the header, here the single 32-bit word of
    // the flag. Compared with the fresh header above, only the third word changes, from 0 to 4.
    header.SetDepictLength(4);
    EXPECT_EQ("05 01 11 50 00 00 10 01 00 00 00 04 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 07",
              Hex(EncodeAll({&header, &flag})));

    // A segmented header read back, count word other than 3 ignored.
    Bytes wire = MediaHeader(0x10, 0x2000, 0x05011150, 0x1002, 3);
    // Byte 19 is the low byte of the fifth word, where MediaHeader writes 3.
    wire[19] = 8;
    CMediaPacketHeader back;
    DecodeFrom(wire, back);
    uint32_t version = 0, depict = 0, data = 0, segments = 0, length = 0;
    back.GetVersion(&version);
    back.GetDepictLength(&depict);
    back.GetDataLength(&data);
    back.GetSegmentCount(&segments);
    // The length is depict plus data, 0x10 + 0x2000 = 0x2010; the 32 bytes of the header itself
    // are not in it.
    EXPECT_EQ(0u, back.GetLength(&length));
    EXPECT_EQ(0x1002u, version);
    EXPECT_EQ(0x10u, depict);
    EXPECT_EQ(0x2000u, data);
    EXPECT_EQ(3u, segments);
    EXPECT_EQ(0x2010u, length);
    EXPECT_EQ(0u, back.CheckMagic());
    EXPECT_EQ(0u, back.CheckVersion());

    // The decoded header holds version 0x1002, both lengths and three segments. After Reset it
    // must encode like a new one, with version 0x1001 and zeros for the rest.
    back.Reset();
    EXPECT_EQ(Hex(MediaHeader(0, 0)), Hex(EncodeAll({&back})));
}

TEST(MediaPacketHeader, LengthsThatDoNotFit32BitsAreNeverWrapped)
{
    // The first pair would wrap to 0x10 in 32 bits and the second to 0, both looking like harmless
    // small lengths. The last pair sums to 0xFFFFFFFF, the largest value that still fits.
    struct Case {
        uint32_t depict, data;
        uint64_t sum;
    } const cases[] = {{0x80000000u, 0x80000010u, 0x100000010ull},
                       {0xFFFFFFFFu, 1u, 0x100000000ull},
                       {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1FFFFFFFEull},
                       {0xFFFFFFF0u, 0x0Fu, 0xFFFFFFFFull}};
    for (const Case& c : cases) {
        CMediaPacketHeader header;
        header.SetDepictLength(c.depict);
        header.SetDataLength(c.data);
        uint64_t wide = 0;
        // The type of the pointer selects the overload: the 64-bit one gives the true sum and
        // answers 0 in all four cases, the 32-bit one below can fail.
        EXPECT_EQ(0u, header.GetLength(&wide));
        EXPECT_EQ(c.sum, wide);
        uint32_t narrow = 0;
        const uint32_t result = header.GetLength(&narrow);
        // The value 0xFFFFFFFF alone does not tell a saturated sum from the exact one of the last
        // case; only the result does, 1 for the former and 0 for the latter.
        EXPECT_EQ(c.sum > 0xFFFFFFFFull ? 1u : 0u, result);
        EXPECT_EQ(0xFFFFFFFFu, narrow); // saturated (or exactly all ones)

        CMediaPacketSegmentHeader segment;
        segment.SetDepictLength(c.depict);
        segment.SetDataLength(c.data);
        EXPECT_EQ(c.sum > 0xFFFFFFFFull ? 1u : 0u, segment.GetLength(&narrow));
        EXPECT_EQ(0xFFFFFFFFu, narrow);
    }
}

TEST(MediaPacketHeader, VersionAndMagicChecks)
{
    // Unlike the command header, the media header takes two versions, 4097 and 4098; the values
    // tried outside them are 4099 and 0.
    struct Case {
        uint32_t magic, version;
        uint32_t magicResult, versionResult;
        const char* fragment;
    } const cases[] = {
        {0x05011150, 0x1001, 0, 0, nullptr},
        {0x05011150, 0x1002, 0, 0, nullptr},
        {0x05011150, 0x1003, 0, 1, " Version = 4097 Version2 = 4098 Remote Version = 4099\n"},
        {0x05011150, 0, 0, 1, " Version = 4097 Version2 = 4098 Remote Version = 0\n"},
        {0x05011154, 0x1001, 1, 0, " Magic = 83956048 Remote Magic = 83956052\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CMediaPacketHeader header;
        DecodeFrom(MediaHeader(0, 0, c.magic, c.version), header);
        EXPECT_EQ(c.magicResult, header.CheckMagic());
        EXPECT_EQ(c.versionResult, header.CheckVersion());
        if (c.fragment == nullptr) {
            EXPECT_TRUE(log.Lines().empty());
            continue;
        }
        ASSERT_EQ(1u, log.Lines().size());
        const std::string line = log.Lines()[0];
        const char* function = c.magicResult != 0 ? "[ZEP_NWCommunicationEngine::CMediaPacketHeader::CheckMagic]:"
                                                  : "[ZEP_NWCommunicationEngine::CMediaPacketHeader::CheckVersion]:";
        EXPECT_EQ(0u, line.find(function)) << line;
        EXPECT_NE(std::string::npos, line.find(c.fragment)) << line;
    }
}

TEST(MediaPacketRecords, SegmentHeaderFlagReplyDepictAndStreamTime)
{
    // A segment header has seven words and carries neither magic nor version: the depict length is
    // its second word and the data length its third, against the third and fourth in the media
    // header.
    CMediaPacketSegmentHeader segment;
    segment.SetDepictLength(0x44);
    segment.SetDataLength(0x1234);
    uint32_t size = 0;
    segment.GetSize(&size);
    EXPECT_EQ(28u, size);
    EXPECT_EQ("00 00 00 00 00 00 00 44 00 00 12 34 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00",
              Hex(EncodeAll({&segment})));

    CMediaPacketFlagReply reply;
    reply.SetReply(0x2A);
    reply.GetSize(&size);
    EXPECT_EQ(4u, size);
    EXPECT_EQ("00 00 00 2A", Hex(EncodeAll({&reply})));

    CPacketDepict depict;
    depict.SetFirst(1);
    depict.SetSecond(0xFFFFFFFF);
    depict.GetSize(&size);
    EXPECT_EQ(8u, size);
    EXPECT_EQ("00 00 00 01 FF FF FF FF", Hex(EncodeAll({&depict})));

    CMediaPacketStreamTime time;
    // The eight values all differ, so a misplaced field shows. On the wire the element at index 2
    // (the 5) goes last, after 500, while the others keep their order; decoding must put it back
    // at index 2.
    const uint16_t fields[8] = {2019, 3, 5, 8, 12, 30, 45, 500};
    for (int i = 0; i < 8; ++i)
        time.m_wTime[i] = fields[i];
    time.GetSize(&size);
    EXPECT_EQ(16u, size);
    const Bytes wire = EncodeAll({&time});
    EXPECT_EQ("07 E3 00 03 00 08 00 0C 00 1E 00 2D 01 F4 00 05", Hex(wire));
    CMediaPacketStreamTime back;
    DecodeFrom(wire, back);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(fields[i], back.m_wTime[i]) << i;

    // The stream time record copies all its fields through CopyTo; the others only the type id.
    CMediaPacketStreamTime target;
    EXPECT_EQ(0u, time.CopyTo(&target));
    EXPECT_EQ(500u, target.m_wTime[7]);

    // Which Serialize answers 1 (the callers ignore it either way).
    CSerializeBinary idle;
    CMediaPacketHeader header;
    // The archive was never initialised, so these answers are fixed ones and say nothing about
    // whether anything was written.
    EXPECT_EQ(0u, header.Serialize(idle));
    EXPECT_EQ(0u, segment.Serialize(idle));
    EXPECT_EQ(1u, reply.Serialize(idle));
    EXPECT_EQ(0u, depict.Serialize(idle));
    EXPECT_EQ(1u, time.Serialize(idle));
}

TEST(MediaPacketRecords, TypeIdsAreAllZeroAndCompareEqual)
{
    CMediaPacketHeader header;
    CPacketHeader command;
    CMediaPacketSegmentHeader segment;
    CMediaPacketStreamTime time;
    IMediaPacketBase* objects[] = {&header, &command, &segment, &time};
    for (IMediaPacketBase* a : objects) {
        // Starting from 5 proves that GetTypeID really stores the 0.
        uint32_t id = 5;
        EXPECT_EQ(0u, a->GetTypeID(&id));
        EXPECT_EQ(0u, id);
        // Query answers 1 for a match, while CheckTypeID and CompareTypeID answer 0 for one;
        // mixing them up inverts a test.
        EXPECT_EQ(1u, a->Query(0));
        for (IMediaPacketBase* b : objects)
            EXPECT_EQ(0u, a->CheckTypeID(b));
    }
    IMediaPacketBase other(9);
    EXPECT_EQ(1u, header.CheckTypeID(&other));
    EXPECT_EQ(0u, other.CompareTypeID(9));
    // The base copy takes the type id only.
    EXPECT_EQ(0u, other.CopyTo(&header));
    // The copy runs from the object called to the argument, so header now has type id 9 and the
    // check that answered 1 above answers 0. Its version, read next, is still 0x1001.
    EXPECT_EQ(0u, header.CheckTypeID(&other));
    uint32_t version = 0;
    header.GetVersion(&version);
    EXPECT_EQ(0x1001u, version);

    LogCapture log;
    // A null argument gets the same answer as a differing type id, and leaves a line in the log.
    EXPECT_EQ(1u, header.CheckTypeID(nullptr));
    EXPECT_EQ(1u, log.Count({"[Velmarkit] client/src/inc/interface/imediapacketbase.h ",
                             "ZEP_NWCommunicationEngine::IMediaPacketBase::CheckTypeID", " Failed.\n"}));
}

} // namespace
