/*
 * Gives the packets for history streams, live streams and remote desktop streams their starting
 * values, their archive form and their byte count. The constructors written out here mark 32-bit
 * fields with kUnset, with m_iStreamFlag as the exception that starts at zero. Serialize passes
 * the fields to a CSerializeXML archive under fixed attribute names, and GetSize counts the same
 * fields, so a field added to one must be added to the other. Packets made only of attributes are
 * counted by StoreFieldSizes, while packets holding a nested record go through StoreRecordSize.
 */
#include "streampacketdefine.h"

#include "packetsize.h"

using ZEP_NWCommunicationEngine::StoreFieldSizes;
using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace {

// All bits set, so that zero stays usable as a real value. The Serialize methods do not test for
// it: a field nobody assigned is handed to the archive as 4294967295, and code that wants to know
// whether a field was filled must compare with this marker, not with zero.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

} // namespace

namespace ZEP_StreamPacket {

namespace {

// The size of a nested record, its own count.
uint32_t RecordSize(ZEP_NWCommunicationEngine::IPacketBase& record)
{
    // Starts at zero, so the sum in StoreRecordSize has a defined value whatever the record does.
    uint32_t dwSize = 0;
    // A record whose GetSize reports failure counts as zero bytes. The failure goes no further
    // than this line: the caller still gets a size, made of the attributes alone.
    return record.GetSize(&dwSize) == 0 ? dwSize : 0;
}

// A record and the u32 attributes beside it.
uint32_t StoreRecordSize(uint32_t* size, ZEP_NWCommunicationEngine::IPacketBase& record, uint32_t attributes)
{
    // The only failure a caller of StoreRecordSize can see is a null size pointer, reported as 1.
    if (size == nullptr)
        return 1;
    *size = RecordSize(record) + attributes * static_cast<uint32_t>(sizeof(uint32_t));
    // The total is the record's own count plus four bytes for each attribute. A record of 20 bytes
    // with one attribute beside it gives 20 + 1 * 4 = 24.
    return 0;
}

} // namespace

// Only the version is marked here; the nested record is left to its own default constructor.
CPacketHistoryStreamCreate::CPacketHistoryStreamCreate() : m_dwVersion(kUnset)
{
}

uint32_t CPacketHistoryStreamCreate::Serialize(CSerializeXML& archive)
{
    // The & operators run from left to right, so the nested record goes through the archive before
    // the Version attribute.
    archive & m_HistoryStreamPara & XmlAttribute(m_dwVersion, "Version");
    return 0;
}

uint32_t CPacketHistoryStreamCreate::GetSize(uint32_t* size)
{
    // The 1 stands for Version, the single attribute beside the record. It is a plain count that
    // the compiler cannot check against Serialize, so raise it by hand when another 32-bit
    // attribute is added.
    return StoreRecordSize(size, m_HistoryStreamPara, 1);
}

CPacketHistoryStreamCreateMultiType::CPacketHistoryStreamCreateMultiType() : m_dwVersion(kUnset)
{
}

uint32_t CPacketHistoryStreamCreateMultiType::Serialize(CSerializeXML& archive)
{
    // Same layout as CPacketHistoryStreamCreate: the record first, then Version. The difference
    // between the two packets lies in the type of m_HistoryStreamPara, which is declared with the
    // class.
    archive & m_HistoryStreamPara & XmlAttribute(m_dwVersion, "Version");
    return 0;
}

uint32_t CPacketHistoryStreamCreateMultiType::GetSize(uint32_t* size)
{
    // Calls GetSize through the IPacketBase reference, so the nested record of this class is
    // counted by its own rules.
    return StoreRecordSize(size, m_HistoryStreamPara, 1);
}

CPacketHistoryStreamCreateReply::CPacketHistoryStreamCreateReply()
    : m_dwCmdReply(kUnset), m_dwMediaFlag(kUnset), m_dwVersion(kUnset)
{
}

uint32_t CPacketHistoryStreamCreateReply::Serialize(CSerializeXML& archive)
{
    // The order here is CmdReply, Version, MediaFlag, which is not the order of the constructor's
    // initialisers. Take the archive order from this chain.
    archive & XmlAttribute(m_dwCmdReply, "CmdReply") & XmlAttribute(m_dwVersion, "Version") &
        XmlAttribute(m_dwMediaFlag, "MediaFlag");
    return 0;
}

uint32_t CPacketHistoryStreamCreateReply::GetSize(uint32_t* size)
{
    // Lists the fields in the same order as Serialize, which makes it easy to compare the two when
    // a field is added.
    return StoreFieldSizes(size, m_dwCmdReply, m_dwVersion, m_dwMediaFlag);
}

CPacketHistoryStreamDestroy::CPacketHistoryStreamDestroy() : m_dwMediaFlag(kUnset), m_dwVersion(kUnset)
{
}

uint32_t CPacketHistoryStreamDestroy::Serialize(CSerializeXML& archive)
{
    // Both fields go out even when still unset; nothing here makes Version or MediaFlag optional.
    archive & XmlAttribute(m_dwVersion, "Version") & XmlAttribute(m_dwMediaFlag, "MediaFlag");
    return 0;
}

uint32_t CPacketHistoryStreamDestroy::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwVersion, m_dwMediaFlag);
}

// The stream flag starts at zero while the operation and media flag start at kUnset, so an
// unassigned stream flag cannot be told apart from one set to zero.
CPacketHistoryStreamPos::CPacketHistoryStreamPos()
    : m_iStreamFlag(0), m_dwOperation(kUnset), m_dwMediaFlag(kUnset)
{
    // The record is given its caption once, at construction, before any Serialize call can pass it
    // to an archive.
    m_PosTime.SetCaption("PosTime");
}

uint32_t CPacketHistoryStreamPos::Serialize(CSerializeXML& archive)
{
    // The time record sits between Operation and the last two attributes, so this packet does not
    // put its record first as the create packets do.
    archive & XmlAttribute(m_dwOperation, "Operation") & m_PosTime & XmlAttribute(m_dwMediaFlag, "MediaFlag") &
        XmlAttribute(m_iStreamFlag, "StreamFlag");
    return 0;
}

uint32_t CPacketHistoryStreamPos::GetSize(uint32_t* size)
{
    // Three attributes surround the record: Operation, MediaFlag and StreamFlag. They add 3 * 4 =
    // 12 bytes, with the signed-style stream flag counted at the same four bytes as the others.
    return StoreRecordSize(size, m_PosTime, 3);
}

CPacketHistoryStreamCtl::CPacketHistoryStreamCtl() : m_dwMediaFlag(kUnset), m_dwOperation(kUnset), m_dwSpeed(kUnset)
{
}

uint32_t CPacketHistoryStreamCtl::Serialize(CSerializeXML& archive)
{
    // Speed is passed along for every operation, so a command that does not set it carries kUnset
    // there.
    archive & XmlAttribute(m_dwOperation, "Operation") & XmlAttribute(m_dwMediaFlag, "MediaFlag") &
        XmlAttribute(m_dwSpeed, "Speed");
    return 0;
}

uint32_t CPacketHistoryStreamCtl::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwOperation, m_dwMediaFlag, m_dwSpeed);
}

CPacketHistoryStreamCtlReply::CPacketHistoryStreamCtlReply()
    : m_dwOperation(kUnset), m_dwCmdReply(kUnset), m_dwVersion(kUnset)
{
}

uint32_t CPacketHistoryStreamCtlReply::Serialize(CSerializeXML& archive)
{
    // Operation travels beside the result, which lets the receiver see which control command a
    // reply belongs to.
    archive & XmlAttribute(m_dwOperation, "Operation") & XmlAttribute(m_dwCmdReply, "CmdReply") &
        XmlAttribute(m_dwVersion, "Version");
    return 0;
}

uint32_t CPacketHistoryStreamCtlReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwOperation, m_dwCmdReply, m_dwVersion);
}

CPacketHistoryStreamInsert::CPacketHistoryStreamInsert() : m_dwChannel(kUnset), m_dwMediaFlag(kUnset)
{
}

uint32_t CPacketHistoryStreamInsert::Serialize(CSerializeXML& archive)
{
    // MediaFlag comes before Channel here, while CPacketHistoryStreamRemove has them the other way
    // round. Keep each order when copying code between the two.
    archive & XmlAttribute(m_dwMediaFlag, "MediaFlag") & XmlAttribute(m_dwChannel, "Channel");
    return 0;
}

uint32_t CPacketHistoryStreamInsert::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwMediaFlag, m_dwChannel);
}

CPacketHistoryStreamRemove::CPacketHistoryStreamRemove() : m_dwChannel(kUnset), m_dwMediaFlag(kUnset)
{
}

uint32_t CPacketHistoryStreamRemove::Serialize(CSerializeXML& archive)
{
    // Channel first, then MediaFlag: the reverse of the insert packet, though both hold the same
    // two fields.
    archive & XmlAttribute(m_dwChannel, "Channel") & XmlAttribute(m_dwMediaFlag, "MediaFlag");
    return 0;
}

uint32_t CPacketHistoryStreamRemove::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwChannel, m_dwMediaFlag);
}

// The destroy, position, insert and remove replies carry the result and the version.
#define KST_CMDREPLY_PACKET(Class)                                                                                   \
    Class::Class() : m_dwCmdReply(kUnset), m_dwVersion(kUnset) {}                                                   \
    uint32_t Class::Serialize(CSerializeXML& archive)                                                                \
    {                                                                                                                 \
        archive & XmlAttribute(m_dwCmdReply, "CmdReply") & XmlAttribute(m_dwVersion, "Version");                    \
        return 0;                                                                                                     \
    }                                                                                                                 \
    uint32_t Class::GetSize(uint32_t* size) { return StoreFieldSizes(size, m_dwCmdReply, m_dwVersion); }

// Each line expands to a constructor, Serialize and GetSize, so the class must declare
// m_dwCmdReply and m_dwVersion. A reply that needs a further attribute has to leave this list and
// be written out, as CPacketHistoryStreamCreateReply is.
KST_CMDREPLY_PACKET(CPacketHistoryStreamDestroyReply)
KST_CMDREPLY_PACKET(CPacketHistoryStreamPosReply)
KST_CMDREPLY_PACKET(CPacketHistoryStreamInsertReply)
KST_CMDREPLY_PACKET(CPacketHistoryStreamRemoveReply)

#undef KST_CMDREPLY_PACKET

} // namespace ZEP_StreamPacket

namespace ZEP_NWRealStream {

CPacketRealStreamCreateRequest::CPacketRealStreamCreateRequest()
    : m_dwChannel(kUnset), m_dwMode(kUnset), m_dwType(kUnset)
{
}

uint32_t CPacketRealStreamCreateRequest::Serialize(CSerializeXML& archive)
{
    // No media session is passed here: the request gives channel, mode and type, and the session
    // comes back in the create reply.
    archive & XmlAttribute(m_dwChannel, "Channel") & XmlAttribute(m_dwMode, "Mode") & XmlAttribute(m_dwType, "Type");
    return 0;
}

uint32_t CPacketRealStreamCreateRequest::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwChannel, m_dwMode, m_dwType);
}

CPacketRealStreamCreateReply::CPacketRealStreamCreateReply() : m_dwResult(kUnset), m_dwMediaSession(kUnset)
{
}

uint32_t CPacketRealStreamCreateReply::Serialize(CSerializeXML& archive)
{
    // The media session returned here is what the start, stop and destroy requests below carry.
    // Result and session both start unset, so a reply built without a session shows kUnset, not
    // session zero.
    archive & XmlAttribute(m_dwResult, "Result") & XmlAttribute(m_dwMediaSession, "MediaSession");
    return 0;
}

uint32_t CPacketRealStreamCreateReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwResult, m_dwMediaSession);
}

// The start, stop and destroy requests name the session; their replies carry the result.

KST_ONE_ATTRIBUTE_PACKET(CPacketRealStreamStartRequest, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketRealStreamStartReply, Result, "Result")
KST_ONE_ATTRIBUTE_PACKET(CPacketRealStreamStopRequest, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketRealStreamStopReply, Result, "Result")
KST_ONE_ATTRIBUTE_PACKET(CPacketRealStreamDestroyRequest, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketRealStreamDestroyReply, Result, "Result")

} // namespace ZEP_NWRealStream

namespace ZEP_NWRemoteDesktopStream {

// The field name and the attribute string are separate macro arguments, so renaming one does not
// change the other.
KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamConnect, Channel, "Channel")

CPacketRemoteDesktopStreamConnectReply::CPacketRemoteDesktopStreamConnectReply()
    : m_dwResult(kUnset), m_dwMediaSession(kUnset)
{
}

uint32_t CPacketRemoteDesktopStreamConnectReply::Serialize(CSerializeXML& archive)
{
    // Same two attributes as the live stream create reply; the session is then named by the
    // operate, start, stop and disconnect packets.
    archive & XmlAttribute(m_dwResult, "Result") & XmlAttribute(m_dwMediaSession, "MediaSession");
    return 0;
}

uint32_t CPacketRemoteDesktopStreamConnectReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwResult, m_dwMediaSession);
}

KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamDisconnect, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamDisconnectReply, Result, "Result")

CPacketRemoteDesktopStreamOperate::CPacketRemoteDesktopStreamOperate()
    : m_dwMediaSession(kUnset), m_dwOperateType(kUnset), m_dwAction(kUnset), m_dwPosX(kUnset), m_dwPosY(kUnset)
{
}

uint32_t CPacketRemoteDesktopStreamOperate::Serialize(CSerializeXML& archive)
{
    // The position is passed whatever the operation type. Left unassigned, PosX and PosY go out as
    // kUnset, which differs from the point 0,0.
    archive & XmlAttribute(m_dwMediaSession, "MediaSession") & XmlAttribute(m_dwOperateType, "OperateType") &
        XmlAttribute(m_dwAction, "Action") & XmlAttribute(m_dwPosX, "PosX") & XmlAttribute(m_dwPosY, "PosY");
    return 0;
}

uint32_t CPacketRemoteDesktopStreamOperate::GetSize(uint32_t* size)
{
    // Five fields, matching the five attributes in Serialize.
    return StoreFieldSizes(size, m_dwMediaSession, m_dwOperateType, m_dwAction, m_dwPosX, m_dwPosY);
}

KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamOperateReply, Result, "Result")
KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamStart, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamStartReply, Result, "Result")
KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamStop, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketRemoteDesktopStreamStopReply, Result, "Result")

} // namespace ZEP_NWRemoteDesktopStream

