// The media depict factories and the depicts' wire forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

#include "media/mediapeer.h"
#include "mediadepictdefine.h"
#include "mediapacketproxy.h"
#include "serializebinary/serializebinary.h"

using namespace mediatest;
using ZEP_NWCommunicationEngine::CMediaPacketFactoryAssemble;
using ZEP_NWCommunicationEngine::CMediaPacketProxy;
using ZEP_NWCommunicationEngine::IMediaPacketBase;
using ZEP_SerializeObject::CSerializeBinary;

namespace {

// Checks that the factories build the right depict class for each media type, and that every
// depict keeps its fields through encoding, decoding and copying. Make asks the proxy's factory
// assembly for an object and takes ownership of it, returning null when creation is refused.
// Encode and Decode run a depict through the library's archive, while the expected bytes come from
// the test's own big-endian writer, so an error in the archive cannot cancel itself out. The proxy
// tests need Initialize before a type can be made; the depict tests construct their objects
// directly.
std::unique_ptr<IMediaPacketBase> Make(CMediaPacketProxy& proxy, uint32_t type, uint32_t* result)
{
    CMediaPacketFactoryAssemble* assemble = nullptr;
    EXPECT_EQ(0u, proxy.GetFactoryAssemble(&assemble));
    IMediaPacketBase* object = nullptr;
    *result = assemble->Create(type, &object);
    return std::unique_ptr<IMediaPacketBase>(*result == 0 ? object : nullptr);
}

Bytes Encode(IMediaPacketBase& depict)
{
    uint32_t size = 0;
    depict.GetSize(&size);
    // The 16 spare bytes let a depict that writes more than its GetSize show up as a longer
    // result. The 0xCC fill keeps bytes that were never written from passing as zeros.
    Bytes out(size + 16, 0xCC);
    CSerializeBinary archive;
    EXPECT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, out.data(), static_cast<uint32_t>(out.size())));
    archive & depict;
    uint32_t position = 0;
    archive.GetPosition(&position);
    // The length comes from where the archive stopped, not from GetSize, so a caller can compare
    // the two.
    out.resize(position);
    return out;
}

// A failed ASSERT_EQ leaves only this helper, and the calling test goes on with the depict
// unfilled. Nothing here checks that all the bytes were consumed; the callers find that out by
// encoding the depict again and comparing.
void Decode(IMediaPacketBase& depict, const Bytes& bytes)
{
    CSerializeBinary archive;
    ASSERT_EQ(0u, archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, bytes.data(), static_cast<uint32_t>(bytes.size())));
    archive & depict;
}

} // namespace

TEST(MediaPacketProxy, EveryRegisteredTypeMakesItsDepict)
{
    CMediaPacketProxy proxy;
    ASSERT_EQ(0u, proxy.Initialize());
    struct Case {
        uint32_t type;
        // A reference, because type_info cannot be copied; the objects typeid refers to last until
        // the program ends.
        const std::type_info& cls;
        uint32_t size;
    } cases[] = {
        {2, typeid(ZEP_NWRealStream::CMediaPacketRealStreamDepict), 48},
        {3, typeid(ZEP_NWRealStream::CMediaPacketVoiceStreamDepict), 44},
        {4, typeid(ZEP_NWFileUpload::CMediaPacketFileUploadDepict), 8},
        {5, typeid(ZEP_NWFileDownload::CMediaPacketFileDownloadDepict), 8},
        {9, typeid(ZEP_NWRealStream::CMediaPacketHistoryStreamDepict), 44},
        {11, typeid(ZEP_NWLogoUpload::CMediaPacketLogoUploadDepict), 8},
        {12, typeid(ZEP_StreamPacket::CMediaPacketEventNoticeDepict), 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uint32_t result = 1;
        auto depict = Make(proxy, c.type, &result);
        ASSERT_EQ(0u, result);
        // Dereferencing gives the class of the object itself, which tells apart depicts of equal
        // size, such as types 3 and 9 with 44 bytes each.
        EXPECT_EQ(c.cls, typeid(*depict));
        uint32_t typeId = 99, size = 0;
        EXPECT_EQ(0u, depict->GetTypeID(&typeId));
        // All seven classes report 0, so this id is not the number the factory was asked for. The
        // 99 set beforehand shows that the call did write it.
        EXPECT_EQ(0u, typeId);
        EXPECT_EQ(0u, depict->GetSize(&size));
        EXPECT_EQ(c.size, size);
        // A new depict is all zeros on the wire (apart from the array count word), and
        // exactly as long as it says.
        Bytes wire = Encode(*depict);
        EXPECT_EQ(c.size, wire.size());
    }
    // The gaps between the registered types, and the numbers just outside them at both ends.
    for (uint32_t type : {0u, 1u, 6u, 7u, 8u, 10u, 13u}) {
        uint32_t result = 0;
        Make(proxy, type, &result);
        EXPECT_EQ(1u, result) << type;
    }
}

TEST(MediaPacketProxy, RegistrationCountsAndUnregistration)
{
    CMediaPacketProxy proxy;
    uint32_t result = 0;
    // Make also expects GetFactoryAssemble to succeed, so even now the assembly can be fetched and
    // it is Create that refuses.
    Make(proxy, 2, &result);
    EXPECT_EQ(1u, result); // nothing before Initialize

    proxy.Initialize();
    proxy.Initialize(); // every pair twice
    // Registrations are counted: two Initialize calls need two Uninitialize calls. After this
    // first one, each type can still be made; after the second, none can.
    proxy.Uninitialize();
    for (uint32_t type : {2u, 3u, 4u, 5u, 9u, 11u, 12u}) {
        Make(proxy, type, &result);
        EXPECT_EQ(0u, result) << type;
    }
    proxy.Uninitialize();
    for (uint32_t type : {2u, 3u, 4u, 5u, 9u, 11u, 12u}) {
        Make(proxy, type, &result);
        EXPECT_EQ(1u, result) << type;
    }
    EXPECT_EQ(&proxy, proxy.GetProxy(0));
}

TEST(MediaDepicts, LiveAndFrameDepictsMatchTheirWireLayout)
{
    LiveDepict want;
    // The four bytes differ from one another here and in the serial, so a wrong byte order or two
    // swapped fields would change the encoding.
    want.channel = 0x01020304;
    want.serial = 0xA0B0C0D0;
    want.info = -5;
    // The values run from 0x1100 to 0x1107, so each carries its own index and a misplaced element
    // shows.
    for (int i = 0; i < 8; ++i)
        want.time[i] = static_cast<uint16_t>(0x1100 + i);
    want.frameType = 0x0F;
    want.flags[0] = 1;
    want.flags[1] = 0xFFFFFFFF;
    want.flags[2] = 0x80000000;

    ZEP_NWRealStream::CMediaPacketRealStreamDepict live;
    live.m_dwChannel = want.channel;
    live.m_dwSerial = want.serial;
    live.m_iInfo = want.info;
    for (int i = 0; i < 8; ++i)
        live.m_Time.m_wTime[i] = want.time[i];
    live.m_dwFrameType = want.frameType;
    for (int i = 0; i < 3; ++i)
        live.m_dwFlags[i] = want.flags[i];
    EXPECT_EQ(EncodeLive(want), Encode(live));

    // The playback and talk-back layout: the live one without the serial.
    Bytes frame = EncodeLive(want);
    // The serial is the second 32-bit word, bytes 4 to 7. Without it 48 bytes become 44, the size
    // listed above for types 3 and 9.
    frame.erase(frame.begin() + 4, frame.begin() + 8);
    ZEP_NWRealStream::CMediaPacketHistoryStreamDepict history;
    Decode(history, frame);
    EXPECT_EQ(want.channel, history.m_dwChannel);
    EXPECT_EQ(want.info, history.m_iInfo);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(want.time[i], history.m_Time.m_wTime[i]) << i;
    EXPECT_EQ(want.frameType, history.m_dwFrameType);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(want.flags[i], history.m_dwFlags[i]) << i;
    EXPECT_EQ(frame, Encode(history));

    ZEP_NWRealStream::CMediaPacketVoiceStreamDepict voice;
    Decode(voice, frame);
    // Voice shares the layout whose fields were checked by name on history, so comparing the bytes
    // is enough here.
    EXPECT_EQ(frame, Encode(voice));
}

TEST(MediaDepicts, OperationAndEventDepictsRoundTrip)
{
    Bytes op;
    PutU32(op, 0x00000007);
    PutU32(op, 0xDEADBEEF);
    ZEP_NWFileDownload::CMediaPacketFileDownloadDepict download;
    Decode(download, op);
    EXPECT_EQ(7u, download.m_dwOperation);
    EXPECT_EQ(0xDEADBEEFu, download.m_dwValue);
    EXPECT_EQ(op, Encode(download));

    Bytes event;
    // Nine words make the 36 bytes. The values 2 and 5 occur once each, which ties m_dwParameter
    // to the second word and m_dwParam3 to the fifth.
    for (uint32_t v : {0x40u, 2u, 3u, 4u, 5u, 3u, 0u, 0u, 0u})
        PutU32(event, v);
    ZEP_StreamPacket::CMediaPacketEventNoticeDepict notice;
    Decode(notice, event);
    EXPECT_EQ(0x40u, notice.m_dwEventType);
    EXPECT_EQ(2u, notice.m_dwParameter);
    EXPECT_EQ(5u, notice.m_dwParam3);
    // This also covers the words not checked by name above.
    EXPECT_EQ(event, Encode(notice));
}

TEST(MediaDepicts, CopyToCopiesEveryFieldIntoTheSameClassOnly)
{
    ZEP_NWRealStream::CMediaPacketRealStreamDepict a, b;
    a.m_dwChannel = 1;
    a.m_dwSerial = 2;
    a.m_iInfo = 3;
    // The last element of the array, here and in m_dwFlags, so a copy that stops short is noticed.
    a.m_Time.m_wTime[7] = 4;
    a.m_dwFrameType = 5;
    a.m_dwFlags[2] = 6;
    ASSERT_EQ(0u, a.CopyTo(&b));
    EXPECT_EQ(Encode(a), Encode(b));

    ZEP_NWRealStream::CMediaPacketHistoryStreamDepict h1, h2;
    h1.m_dwChannel = 9;
    h1.m_dwFlags[0] = 10;
    ASSERT_EQ(0u, h1.CopyTo(&h2));
    EXPECT_EQ(9u, h2.m_dwChannel);
    EXPECT_EQ(10u, h2.m_dwFlags[0]);

    // Another class keeps its fields.
    ZEP_NWRealStream::CMediaPacketVoiceStreamDepict voice;
    // A different class still returns 0 although nothing is copied, even with the same wire
    // layout; the channel would otherwise be 9. Of the calls here, only the null target gives 1.
    ASSERT_EQ(0u, h1.CopyTo(&voice));
    EXPECT_EQ(0u, voice.m_dwChannel);
    EXPECT_EQ(1u, a.CopyTo(nullptr));
}
