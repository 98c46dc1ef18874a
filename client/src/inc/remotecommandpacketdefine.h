// Command packets of the remote commands. Every field is one attribute of the
// packet's element, written in the order its class's Fields lists them (which is
// the order declared here): u32 fields as signed decimal text, char[N] fields as
// text of at most N - 1 characters. A reply's result word starts at kRefused, so
// a reply that lacks it reads as a refusal; every other number starts at 0 and
// every text empty. The panel packets carry a child "Reserve" with three words.
#pragma once
#include <cstdint>

#include "template/tcaptionpacket.h"
#include "template/tserializexmlarray.h"

namespace ZEP_NWRemoteCommand {

// The starting value of a reply's result word.
constexpr uint32_t kRefused = 0xFFFFFFFFu;

// Serialize and GetSize walk the fields that Fields lists (remotecommandpacketdefine.cpp).
#define KST_REMOTE_COMMAND_FIELDS(Class)                                                                             \
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;                                       \
    uint32_t GetSize(uint32_t* size) override;                                                                       \
    template <class TVisit>                                                                                          \
    void Fields(TVisit& visit);

// The same for a panel packet, whose GetSize reports 0.
#define KST_PANEL_FIELDS(Class) KST_REMOTE_COMMAND_FIELDS(Class)

// 92, request out. Attributes: "Channel", "ImageFormat".
class CPacketRemoteImageCapture : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteImageCapture, 92> {
public:
    static constexpr const char* kCaption = "RemoteImageCapture";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteImageCapture)

    uint32_t m_dwChannel = 0;
    uint32_t m_dwImageFormat = 0;
};

// 93, reply in (to 92). Attributes: "CmdReply", "FileSize", "FileName", "CreateTime".
class CPacketRemoteImageCaptureReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteImageCaptureReply, 93> {
public:
    static constexpr const char* kCaption = "RemoteImageCaptureReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteImageCaptureReply)

    uint32_t m_dwCmdReply = kRefused;
    uint32_t m_dwFileSize = 0;
    char m_szFileName[256] = {};
    char m_szCreateTime[15] = {};
};

// 94, request out. Attributes: "FileName", "OperationCode".
class CPacketRemoteFileLock : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteFileLock, 94> {
public:
    static constexpr const char* kCaption = "RemoteFileLock";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteFileLock)

    char m_szFileName[256] = {};
    uint32_t m_dwOperationCode = 0;
};

// 95, reply in (to 94). Attributes: "CmdReply".
class CPacketRemoteFileLockReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteFileLockReply, 95> {
public:
    static constexpr const char* kCaption = "RemoteFileLockReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteFileLockReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 96, request out. Attributes: "Channel", "RecordType".
class CPacketRemoteRecordControl : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteRecordControl, 96> {
public:
    static constexpr const char* kCaption = "RemoteRecordControl";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteRecordControl)

    uint32_t m_dwChannel = 0;
    uint32_t m_dwRecordType = 0;
};

// 97, reply in (to 96). Attributes: "CmdReply".
class CPacketRemoteRecordControlReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteRecordControlReply, 97> {
public:
    static constexpr const char* kCaption = "RemoteRecordControlReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteRecordControlReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 98, request out. Attributes: "Channel", "Switch".
class CPacketRemoteAlarmoutControl : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutControl, 98> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutControl";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarmoutControl)

    uint32_t m_dwChannel = 0;
    uint32_t m_dwSwitch = 0;
};

// 99, reply in (to 98). Attributes: "CmdReply".
class CPacketRemoteAlarmoutControlReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutControlReply, 99> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutControlReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarmoutControlReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 100, request out. Attributes: "Reserved".
class CPacketRemoteAlarmoutStateGet : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutStateGet, 100> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutStateGet";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarmoutStateGet)

    uint32_t m_dwReserved = 0;
};

// 101, reply in (to 100). Attributes: "CmdReply", "ChanNum", "StateBits".
class CPacketRemoteAlarmoutStateGetReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutStateGetReply, 101> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutStateGetReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarmoutStateGetReply)

    uint32_t m_dwCmdReply = kRefused;
    uint32_t m_dwChanNum = 0;
    uint32_t m_dwStateBits = 0;
};

// 102, request out. Attributes: "Channel", "AlarmType".
class CPacketRemoteAlarmClear : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmClear, 102> {
public:
    static constexpr const char* kCaption = "RemoteAlarmClear";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarmClear)

    uint32_t m_dwChannel = 0;
    uint32_t m_dwAlarmType = 0;
};

// 103, reply in (to 102). Attributes: "CmdReply".
class CPacketRemoteAlarmClearReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmClearReply, 103> {
public:
    static constexpr const char* kCaption = "RemoteAlarmClearReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarmClearReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 104, request out. Attributes: "OperationCode".
class CPacketRemoteReboot : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteReboot, 104> {
public:
    static constexpr const char* kCaption = "RemoteReboot";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteReboot)

    uint32_t m_dwOperationCode = 0;
};

// 105, reply in (to 104). Attributes: "CmdReply".
class CPacketRemoteRebootReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteRebootReply, 105> {
public:
    static constexpr const char* kCaption = "RemoteRebootReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteRebootReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 106, request out. Attributes: "Channel".
class CPacketRemoteForceIFrame : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteForceIFrame, 106> {
public:
    static constexpr const char* kCaption = "RemoteForceIFrame";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteForceIFrame)

    uint32_t m_dwChannel = 0;
};

// 107, reply in (to 106). Attributes: "CmdReply".
class CPacketRemoteForceIFrameReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteForceIFrameReply, 107> {
public:
    static constexpr const char* kCaption = "RemoteForceIFrameReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteForceIFrameReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 108, request out; the order word travels as "ImageFormat". Attributes: "Channel", "ImageFormat", "Param1", "Param2", "Param3", "Param4".
class CPacketPtzControl : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPtzControl, 108> {
public:
    static constexpr const char* kCaption = "PtzControl";
    KST_REMOTE_COMMAND_FIELDS(CPacketPtzControl)

    uint32_t m_dwChannel = 0;
    uint32_t m_dwImageFormat = 0;
    uint32_t m_dwParam1 = 0;
    uint32_t m_dwParam2 = 0;
    uint32_t m_dwParam3 = 0;
    uint32_t m_dwParam4 = 0;
};

// 109, reply in (to 108). Attributes: "CmdReply".
class CPacketPtzControlReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPtzControlReply, 109> {
public:
    static constexpr const char* kCaption = "PtzControlReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketPtzControlReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 110, request out. Attributes: "Channel", "MajorType", "MinorType", "YearMonth".
class CPacketDataExistCheck : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDataExistCheck, 110> {
public:
    static constexpr const char* kCaption = "DataExistCheck";
    KST_REMOTE_COMMAND_FIELDS(CPacketDataExistCheck)

    uint32_t m_dwChannel = 0;
    uint32_t m_dwMajorType = 0;
    uint32_t m_dwMinorType = 0;
    char m_szYearMonth[15] = {};
};

// 111, reply in (to 110); "Result" is the device's answer word, not a result code. Attributes: "CmdReply", "Result".
class CPacketDataExistCheckReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDataExistCheckReply, 111> {
public:
    static constexpr const char* kCaption = "DataExistCheckReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketDataExistCheckReply)

    uint32_t m_dwCmdReply = kRefused;
    uint32_t m_dwResult = 0;
};

// 112, request out. Attributes: "OperationCode", "Param1", "Param2", "Param3".
class CPacketRemoteDiskGroupManage : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDiskGroupManage, 112> {
public:
    static constexpr const char* kCaption = "DiskGroupManage";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteDiskGroupManage)

    uint32_t m_dwOperationCode = 0;
    uint32_t m_dwParam1 = 0;
    uint32_t m_dwParam2 = 0;
    uint32_t m_dwParam3 = 0;
};

// 113, reply in (to 112). Attributes: "CmdReply".
class CPacketRemoteDiskGroupManageReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDiskGroupManageReply, 113> {
public:
    static constexpr const char* kCaption = "DiskGroupManageReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteDiskGroupManageReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 114, request out. Attributes: "ChannelBits", "DiskGroupType", "StreamType", "UserData", "StartTime", "EndTime".
class CPacketRemoteGetDataSize : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteGetDataSize, 114> {
public:
    static constexpr const char* kCaption = "RemoteGetDataSize";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteGetDataSize)

    uint32_t m_dwChannelBits = 0;
    uint32_t m_dwDiskGroupType = 0;
    uint32_t m_dwStreamType = 0;
    uint32_t m_dwUserData = 0;
    char m_szStartTime[15] = {};
    char m_szEndTime[15] = {};
};

// 115, reply in (to 114, 186); "DataSize" travels first. Attributes: "DataSize", "CmdReply".
class CPacketRemoteGetDataSizeReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteGetDataSizeReply, 115> {
public:
    static constexpr const char* kCaption = "RemoteGetDataSizeReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteGetDataSizeReply)

    uint32_t m_dwDataSize = 0;
    uint32_t m_dwCmdReply = kRefused;
};

// 186, request out. Attributes: "ChannelBits", "DiskGroupType", "StreamType", "UserData", "StartTime", "EndTime".
class CPacketRemoteGetDataSizeMultiType : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteGetDataSizeMultiType, 186> {
public:
    static constexpr const char* kCaption = "RemoteGetDataSizeMultiType";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteGetDataSizeMultiType)

    uint32_t m_dwChannelBits = 0;
    uint32_t m_dwDiskGroupType = 0;
    uint32_t m_dwStreamType = 0;
    uint32_t m_dwUserData = 0;
    char m_szStartTime[15] = {};
    char m_szEndTime[15] = {};
};

// 189, request out; "ChanList" holds the character 48 + channel of each window. Attributes: "ScreenDev", "SplitNum", "ChanList".
class CPacketSetScreenSplitMode : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketSetScreenSplitMode, 189> {
public:
    static constexpr const char* kCaption = "SetScreenSplitMode";
    KST_REMOTE_COMMAND_FIELDS(CPacketSetScreenSplitMode)

    uint32_t m_dwScreenDev = 0xFFFFFFFFu;
    uint32_t m_dwSplitNum = 0xFFFFFFFFu;
    char m_szChanList[17] = {};
};

// 190, reply in (to 189). Attributes: "CmdReply".
class CPacketSetScreenSplitModeReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketSetScreenSplitModeReply, 190> {
public:
    static constexpr const char* kCaption = "SetScreenSplitModeReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketSetScreenSplitModeReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 191, request out. Attributes: "Channel", "TimeSection".
class CPacketRemoteSetImageChromaDefault : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteSetImageChromaDefault, 191> {
public:
    static constexpr const char* kCaption = "SetImageChromaDefault";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteSetImageChromaDefault)

    uint32_t m_dwChannel = 0;
    uint32_t m_dwTimeSection = 0;
};

// 192, reply in (to 191). Attributes: "CmdReply".
class CPacketRemoteSetImageChromaDefaultReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteSetImageChromaDefaultReply, 192> {
public:
    static constexpr const char* kCaption = "SetImageChromaDefaultReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteSetImageChromaDefaultReply)

    uint32_t m_dwCmdReply = kRefused;
};

// 193, request out; no attributes. Attributes: none.
class CPacketPanelGetStatusRequest : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelGetStatusRequest, 193> {
public:
    static constexpr const char* kCaption = "PanelGetStatusRequest";
    KST_PANEL_FIELDS(CPacketPanelGetStatusRequest)

};

// 194, reply in (to 193). Attributes: "Result", "Status", child "Reserve".
class CPacketPanelGetStatusReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelGetStatusReply, 194> {
public:
    static constexpr const char* kCaption = "PanelGetStatusReply";
    KST_PANEL_FIELDS(CPacketPanelGetStatusReply)
    CPacketPanelGetStatusReply() { m_Reserve.SetCaption("Reserve"); }

    uint32_t m_dwResult = kRefused;
    uint32_t m_dwStatus = 0;
    ZEP_SerializeObject::TSerializeXMLArray<uint32_t, 3> m_Reserve; // "Reserve"
};

// 195, request out. Attributes: "Status", child "Reserve".
class CPacketPanelSetStatusRequest : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelSetStatusRequest, 195> {
public:
    static constexpr const char* kCaption = "PanelSetStatusRequest";
    KST_PANEL_FIELDS(CPacketPanelSetStatusRequest)
    CPacketPanelSetStatusRequest() { m_Reserve.SetCaption("Reserve"); }

    uint32_t m_dwStatus = 0;
    ZEP_SerializeObject::TSerializeXMLArray<uint32_t, 3> m_Reserve; // "Reserve"
};

// 196, reply in (to 195). Attributes: "Result".
class CPacketPanelSetStatusReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelSetStatusReply, 196> {
public:
    static constexpr const char* kCaption = "PanelSetStatusReply";
    KST_PANEL_FIELDS(CPacketPanelSetStatusReply)

    uint32_t m_dwResult = kRefused;
};

// 197, request out. Attributes: "Control", "KeyBoardCode", child "Reserve".
class CPacketPanelControlRequest : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelControlRequest, 197> {
public:
    static constexpr const char* kCaption = "PanelControlRequest";
    KST_PANEL_FIELDS(CPacketPanelControlRequest)
    CPacketPanelControlRequest() { m_Reserve.SetCaption("Reserve"); }

    uint32_t m_dwControl = 0;
    uint32_t m_dwKeyBoardCode = 0;
    ZEP_SerializeObject::TSerializeXMLArray<uint32_t, 3> m_Reserve; // "Reserve"
};

// 198, reply in (to 197). Attributes: "Result".
class CPacketPanelControlReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelControlReply, 198> {
public:
    static constexpr const char* kCaption = "PanelControlReply";
    KST_PANEL_FIELDS(CPacketPanelControlReply)

    uint32_t m_dwResult = kRefused;
};

// 199, request out. Attributes: "Reserved".
class CPacketRemoteAlarminStateGet : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarminStateGet, 199> {
public:
    static constexpr const char* kCaption = "RemoteAlarminStateGet";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarminStateGet)

    uint32_t m_dwReserved = 0;
};

// 200, reply in (to 199). Attributes: "CmdReply", "ChanNum", "StateBits".
class CPacketRemoteAlarminStateGetReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarminStateGetReply, 200> {
public:
    static constexpr const char* kCaption = "RemoteAlarminStateGetReply";
    KST_REMOTE_COMMAND_FIELDS(CPacketRemoteAlarminStateGetReply)

    uint32_t m_dwCmdReply = kRefused;
    uint32_t m_dwChanNum = 0;
    uint32_t m_dwStateBits = 0;
};
} // namespace ZEP_NWRemoteCommand
