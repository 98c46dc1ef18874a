// The remote-command packets: each class lists its fields once, in Fields; one
// walk of that list writes and reads them and another counts their size.
#include "remotecommandpacketdefine.h"

#include "template/tpacketfields.h"

using ZEP_SerializeObject::CSerializeXML;

namespace ZEP_NWRemoteCommand {

using ZEP_NWCommunicationEngine::SerializePacketFields;
using ZEP_NWCommunicationEngine::StorePacketFieldSize;

// Both functions go through Fields, so a new member of a packet takes part in the transfer and in
// the size only once it is listed there. Uses of the macro take no semicolon, since the expansion
// ends with a function body.
#define KST_REMOTE_COMMAND_DEFINE(Class)                                                                             \
    uint32_t Class::Serialize(CSerializeXML& archive) { return SerializePacketFields(*this, archive); }              \
    uint32_t Class::GetSize(uint32_t* size) { return StorePacketFieldSize(*this, size); }

// A panel packet reports no size.
#define KST_PANEL_DEFINE(Class)                                                                                      \
    uint32_t Class::Serialize(CSerializeXML& archive) { return SerializePacketFields(*this, archive); }              \
    uint32_t Class::GetSize(uint32_t* size)                                                                          \
    {                                                                                                                \
        if (size == nullptr)                                                                                         \
            return 1;                                                                                                \
        *size = 0;                                                                                                   \
        return 0;                                                                                                    \
    }

// The walk meets the members in the order of these calls. Fields is a template defined in this
// source file, so it can be instantiated only here, where the macro below each definition uses it.
template <class TVisit>
void CPacketRemoteImageCapture::Fields(TVisit& visit)
{
    // The string is the name given to the visitor and is independent of the member's own name.
    // Changing it alters writing and reading together, so a peer that still uses the old name
    // would no longer match.
    visit(m_dwChannel, "Channel");
    visit(m_dwImageFormat, "ImageFormat");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteImageCapture)

template <class TVisit>
void CPacketRemoteImageCaptureReply::Fields(TVisit& visit)
{
    // The same list serves for reading, when the walk stores into the members. Each call must
    // therefore pass the member itself, not a copy or a computed value.
    visit(m_dwCmdReply, "CmdReply");
    visit(m_dwFileSize, "FileSize");
    visit(m_szFileName, "FileName");
    visit(m_szCreateTime, "CreateTime");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteImageCaptureReply)

template <class TVisit>
void CPacketRemoteFileLock::Fields(TVisit& visit)
{
    // Here the file name comes ahead of the operation code; the order is part of the list and
    // should be kept when fields are added.
    visit(m_szFileName, "FileName");
    visit(m_dwOperationCode, "OperationCode");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteFileLock)

template <class TVisit>
void CPacketRemoteFileLockReply::Fields(TVisit& visit)
{
    // A reply that carries nothing but CmdReply still has its own class and its own list, so a
    // field added here does not reach the other replies.
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteFileLockReply)

template <class TVisit>
void CPacketRemoteRecordControl::Fields(TVisit& visit)
{
    // The member and the string are paired by hand and nothing checks the pair, so a copied line
    // needs both parts changed.
    visit(m_dwChannel, "Channel");
    visit(m_dwRecordType, "RecordType");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteRecordControl)

template <class TVisit>
void CPacketRemoteRecordControlReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteRecordControlReply)

template <class TVisit>
void CPacketRemoteAlarmoutControl::Fields(TVisit& visit)
{
    // Channel is passed under the same string in each packet here that has an m_dwChannel member.
    visit(m_dwChannel, "Channel");
    visit(m_dwSwitch, "Switch");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarmoutControl)

template <class TVisit>
void CPacketRemoteAlarmoutControlReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarmoutControlReply)

template <class TVisit>
void CPacketRemoteAlarmoutStateGet::Fields(TVisit& visit)
{
    // The request has no parameter of its own, yet Reserved is listed, so it is still written,
    // read and counted in the size.
    visit(m_dwReserved, "Reserved");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarmoutStateGet)

template <class TVisit>
void CPacketRemoteAlarmoutStateGetReply::Fields(TVisit& visit)
{
    // CmdReply is visited ahead of the two result values. The list has no condition, so ChanNum
    // and StateBits are walked whatever CmdReply holds.
    visit(m_dwCmdReply, "CmdReply");
    visit(m_dwChanNum, "ChanNum");
    visit(m_dwStateBits, "StateBits");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarmoutStateGetReply)

template <class TVisit>
void CPacketRemoteAlarmClear::Fields(TVisit& visit)
{
    // These values are passed on as they are; no range is checked in the walk, so a caller that
    // needs limits must apply them to the members.
    visit(m_dwChannel, "Channel");
    visit(m_dwAlarmType, "AlarmType");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarmClear)

template <class TVisit>
void CPacketRemoteAlarmClearReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarmClearReply)

template <class TVisit>
void CPacketRemoteReboot::Fields(TVisit& visit)
{
    // The only field, so OperationCode alone tells one request of this class from another.
    visit(m_dwOperationCode, "OperationCode");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteReboot)

template <class TVisit>
void CPacketRemoteRebootReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteRebootReply)

template <class TVisit>
void CPacketRemoteForceIFrame::Fields(TVisit& visit)
{
    visit(m_dwChannel, "Channel");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteForceIFrame)

template <class TVisit>
void CPacketRemoteForceIFrameReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteForceIFrameReply)

template <class TVisit>
void CPacketPtzControl::Fields(TVisit& visit)
{
    // Six fields, of which the second goes under the ImageFormat string, as in
    // CPacketRemoteImageCapture. The numbered parameters are walked for each request, including
    // those that a given request leaves unused.
    visit(m_dwChannel, "Channel");
    visit(m_dwImageFormat, "ImageFormat");
    visit(m_dwParam1, "Param1");
    visit(m_dwParam2, "Param2");
    visit(m_dwParam3, "Param3");
    visit(m_dwParam4, "Param4");
}
KST_REMOTE_COMMAND_DEFINE(CPacketPtzControl)

template <class TVisit>
void CPacketPtzControlReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketPtzControlReply)

template <class TVisit>
void CPacketDataExistCheck::Fields(TVisit& visit)
{
    // Three numbers and then the YearMonth text; the visitor gets them through the same call form,
    // so it must accept both kinds of member.
    visit(m_dwChannel, "Channel");
    visit(m_dwMajorType, "MajorType");
    visit(m_dwMinorType, "MinorType");
    visit(m_szYearMonth, "YearMonth");
}
KST_REMOTE_COMMAND_DEFINE(CPacketDataExistCheck)

template <class TVisit>
void CPacketDataExistCheckReply::Fields(TVisit& visit)
{
    // This reply has two separate outcomes: CmdReply, which the other remote-command replies carry
    // too, and Result, which belongs to this check.
    visit(m_dwCmdReply, "CmdReply");
    visit(m_dwResult, "Result");
}
KST_REMOTE_COMMAND_DEFINE(CPacketDataExistCheckReply)

template <class TVisit>
void CPacketRemoteDiskGroupManage::Fields(TVisit& visit)
{
    // Unlike CPacketPtzControl, this packet stops at Param3. A fourth parameter would need a
    // member as well as a line here.
    visit(m_dwOperationCode, "OperationCode");
    visit(m_dwParam1, "Param1");
    visit(m_dwParam2, "Param2");
    visit(m_dwParam3, "Param3");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteDiskGroupManage)

template <class TVisit>
void CPacketRemoteDiskGroupManageReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteDiskGroupManageReply)

template <class TVisit>
void CPacketRemoteGetDataSize::Fields(TVisit& visit)
{
    // The channels go in one ChannelBits value, where the single-channel requests use Channel, so
    // the two strings are not interchangeable.
    visit(m_dwChannelBits, "ChannelBits");
    visit(m_dwDiskGroupType, "DiskGroupType");
    visit(m_dwStreamType, "StreamType");
    visit(m_dwUserData, "UserData");
    visit(m_szStartTime, "StartTime");
    visit(m_szEndTime, "EndTime");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteGetDataSize)

template <class TVisit>
void CPacketRemoteGetDataSizeReply::Fields(TVisit& visit)
{
    // DataSize precedes CmdReply here, whereas the other replies with a CmdReply list it first.
    // Code that relies on the order must not assume that CmdReply leads.
    visit(m_dwDataSize, "DataSize");
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteGetDataSizeReply)

template <class TVisit>
void CPacketRemoteGetDataSizeMultiType::Fields(TVisit& visit)
{
    // The same six fields in the same order as CPacketRemoteGetDataSize. The two lists are
    // independent, so a change meant for both has to be made twice.
    visit(m_dwChannelBits, "ChannelBits");
    visit(m_dwDiskGroupType, "DiskGroupType");
    visit(m_dwStreamType, "StreamType");
    visit(m_dwUserData, "UserData");
    visit(m_szStartTime, "StartTime");
    visit(m_szEndTime, "EndTime");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteGetDataSizeMultiType)

template <class TVisit>
void CPacketSetScreenSplitMode::Fields(TVisit& visit)
{
    // ChanList is visited after the SplitNum value, so a reading walk reaches the number before
    // the list.
    visit(m_dwScreenDev, "ScreenDev");
    visit(m_dwSplitNum, "SplitNum");
    visit(m_szChanList, "ChanList");
}
KST_REMOTE_COMMAND_DEFINE(CPacketSetScreenSplitMode)

template <class TVisit>
void CPacketSetScreenSplitModeReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketSetScreenSplitModeReply)

template <class TVisit>
void CPacketRemoteSetImageChromaDefault::Fields(TVisit& visit)
{
    visit(m_dwChannel, "Channel");
    visit(m_dwTimeSection, "TimeSection");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteSetImageChromaDefault)

template <class TVisit>
void CPacketRemoteSetImageChromaDefaultReply::Fields(TVisit& visit)
{
    visit(m_dwCmdReply, "CmdReply");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteSetImageChromaDefaultReply)

template <class TVisit>
void CPacketPanelGetStatusRequest::Fields(TVisit& visit)
{
    (void)visit;
}
// Fields is empty for this request but must exist, because Serialize walks it for every class the
// macro is used on.
KST_PANEL_DEFINE(CPacketPanelGetStatusRequest)

template <class TVisit>
void CPacketPanelGetStatusReply::Fields(TVisit& visit)
{
    visit(m_dwResult, "Result");
    visit(m_dwStatus, "Status");
    // m_Reserve is passed without a name, so the visitor also needs a form that takes one
    // argument. GetSize still gives 0 for this packet although the walk covers three members, so
    // that number says nothing about the serialized length.
    visit(m_Reserve);
}
KST_PANEL_DEFINE(CPacketPanelGetStatusReply)

template <class TVisit>
void CPacketPanelSetStatusRequest::Fields(TVisit& visit)
{
    visit(m_dwStatus, "Status");
    visit(m_Reserve);
}
KST_PANEL_DEFINE(CPacketPanelSetStatusRequest)

template <class TVisit>
void CPacketPanelSetStatusReply::Fields(TVisit& visit)
{
    // Panel replies report through Result and have no CmdReply, so code shared with the other
    // replies cannot look for that field.
    visit(m_dwResult, "Result");
}
KST_PANEL_DEFINE(CPacketPanelSetStatusReply)

template <class TVisit>
void CPacketPanelControlRequest::Fields(TVisit& visit)
{
    // Both values are walked in each request, whichever of them the sender has filled in.
    visit(m_dwControl, "Control");
    visit(m_dwKeyBoardCode, "KeyBoardCode");
    visit(m_Reserve);
}
KST_PANEL_DEFINE(CPacketPanelControlRequest)

template <class TVisit>
void CPacketPanelControlReply::Fields(TVisit& visit)
{
    visit(m_dwResult, "Result");
}
KST_PANEL_DEFINE(CPacketPanelControlReply)

template <class TVisit>
void CPacketRemoteAlarminStateGet::Fields(TVisit& visit)
{
    visit(m_dwReserved, "Reserved");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarminStateGet)

template <class TVisit>
void CPacketRemoteAlarminStateGetReply::Fields(TVisit& visit)
{
    // The same three fields as CPacketRemoteAlarmoutStateGetReply, in the same order, but kept as
    // a separate list.
    visit(m_dwCmdReply, "CmdReply");
    visit(m_dwChanNum, "ChanNum");
    visit(m_dwStateBits, "StateBits");
}
KST_REMOTE_COMMAND_DEFINE(CPacketRemoteAlarminStateGetReply)
} // namespace ZEP_NWRemoteCommand
