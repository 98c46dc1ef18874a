// Command packets of the remote commands.
// The classes carry their type id and element name; their fields are added by
// the features that send and read them.
#pragma once

#include "template/tcaptionpacket.h"

namespace ZEP_NWRemoteCommand {

// 92, request out.
class CPacketRemoteImageCapture
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteImageCapture, 92> {
public:
    static constexpr const char* kCaption = "RemoteImageCapture";
};

// 93, reply in (to 92).
class CPacketRemoteImageCaptureReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteImageCaptureReply, 93> {
public:
    static constexpr const char* kCaption = "RemoteImageCaptureReply";
};

// 94, request out.
class CPacketRemoteFileLock : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteFileLock, 94> {
public:
    static constexpr const char* kCaption = "RemoteFileLock";
};

// 95, reply in (to 94).
class CPacketRemoteFileLockReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteFileLockReply, 95> {
public:
    static constexpr const char* kCaption = "RemoteFileLockReply";
};

// 96, request out.
class CPacketRemoteRecordControl
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteRecordControl, 96> {
public:
    static constexpr const char* kCaption = "RemoteRecordControl";
};

// 97, reply in (to 96).
class CPacketRemoteRecordControlReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteRecordControlReply, 97> {
public:
    static constexpr const char* kCaption = "RemoteRecordControlReply";
};

// 98, request out.
class CPacketRemoteAlarmoutControl
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutControl, 98> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutControl";
};

// 99, reply in (to 98).
class CPacketRemoteAlarmoutControlReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutControlReply, 99> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutControlReply";
};

// 100, request out.
class CPacketRemoteAlarmoutStateGet
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutStateGet, 100> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutStateGet";
};

// 101, reply in (to 100).
class CPacketRemoteAlarmoutStateGetReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmoutStateGetReply, 101> {
public:
    static constexpr const char* kCaption = "RemoteAlarmoutStateGetReply";
};

// 102, request out.
class CPacketRemoteAlarmClear
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmClear, 102> {
public:
    static constexpr const char* kCaption = "RemoteAlarmClear";
};

// 103, reply in (to 102).
class CPacketRemoteAlarmClearReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarmClearReply, 103> {
public:
    static constexpr const char* kCaption = "RemoteAlarmClearReply";
};

// 104, request out.
class CPacketRemoteReboot : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteReboot, 104> {
public:
    static constexpr const char* kCaption = "RemoteReboot";
};

// 105, reply in (to 104).
class CPacketRemoteRebootReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteRebootReply, 105> {
public:
    static constexpr const char* kCaption = "RemoteRebootReply";
};

// 106, request out.
class CPacketRemoteForceIFrame
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteForceIFrame, 106> {
public:
    static constexpr const char* kCaption = "RemoteForceIFrame";
};

// 107, reply in (to 106).
class CPacketRemoteForceIFrameReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteForceIFrameReply, 107> {
public:
    static constexpr const char* kCaption = "RemoteForceIFrameReply";
};

// 108, request out.
class CPacketPtzControl : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPtzControl, 108> {
public:
    static constexpr const char* kCaption = "PtzControl";
};

// 109, reply in (to 108).
class CPacketPtzControlReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPtzControlReply, 109> {
public:
    static constexpr const char* kCaption = "PtzControlReply";
};

// 110, request out.
class CPacketDataExistCheck : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDataExistCheck, 110> {
public:
    static constexpr const char* kCaption = "DataExistCheck";
};

// 111, reply in (to 110).
class CPacketDataExistCheckReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDataExistCheckReply, 111> {
public:
    static constexpr const char* kCaption = "DataExistCheckReply";
};

// 112, request out.
class CPacketRemoteDiskGroupManage
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDiskGroupManage, 112> {
public:
    static constexpr const char* kCaption = "DiskGroupManage";
};

// 113, reply in (to 112).
class CPacketRemoteDiskGroupManageReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDiskGroupManageReply, 113> {
public:
    static constexpr const char* kCaption = "DiskGroupManageReply";
};

// 114, request out.
class CPacketRemoteGetDataSize
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteGetDataSize, 114> {
public:
    static constexpr const char* kCaption = "RemoteGetDataSize";
};

// 115, reply in (to 114, 186).
class CPacketRemoteGetDataSizeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteGetDataSizeReply, 115> {
public:
    static constexpr const char* kCaption = "RemoteGetDataSizeReply";
};

// 186, request out.
class CPacketRemoteGetDataSizeMultiType
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteGetDataSizeMultiType, 186> {
public:
    static constexpr const char* kCaption = "RemoteGetDataSizeMultiType";
};

// 189, request out.
class CPacketSetScreenSplitMode
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketSetScreenSplitMode, 189> {
public:
    static constexpr const char* kCaption = "SetScreenSplitMode";
};

// 190, reply in (to 189).
class CPacketSetScreenSplitModeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketSetScreenSplitModeReply, 190> {
public:
    static constexpr const char* kCaption = "SetScreenSplitModeReply";
};

// 191, request out.
class CPacketRemoteSetImageChromaDefault
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteSetImageChromaDefault, 191> {
public:
    static constexpr const char* kCaption = "SetImageChromaDefault";
};

// 192, reply in (to 191).
class CPacketRemoteSetImageChromaDefaultReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteSetImageChromaDefaultReply, 192> {
public:
    static constexpr const char* kCaption = "SetImageChromaDefaultReply";
};

// 193, request out.
class CPacketPanelGetStatusRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelGetStatusRequest, 193> {
public:
    static constexpr const char* kCaption = "PanelGetStatusRequest";
};

// 194, reply in (to 193).
class CPacketPanelGetStatusReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelGetStatusReply, 194> {
public:
    static constexpr const char* kCaption = "PanelGetStatusReply";
};

// 195, request out.
class CPacketPanelSetStatusRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelSetStatusRequest, 195> {
public:
    static constexpr const char* kCaption = "PanelSetStatusRequest";
};

// 196, reply in (to 195).
class CPacketPanelSetStatusReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelSetStatusReply, 196> {
public:
    static constexpr const char* kCaption = "PanelSetStatusReply";
};

// 197, request out.
class CPacketPanelControlRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelControlRequest, 197> {
public:
    static constexpr const char* kCaption = "PanelControlRequest";
};

// 198, reply in (to 197).
class CPacketPanelControlReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketPanelControlReply, 198> {
public:
    static constexpr const char* kCaption = "PanelControlReply";
};

// 199, request out.
class CPacketRemoteAlarminStateGet
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarminStateGet, 199> {
public:
    static constexpr const char* kCaption = "RemoteAlarminStateGet";
};

// 200, reply in (to 199).
class CPacketRemoteAlarminStateGetReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteAlarminStateGetReply, 200> {
public:
    static constexpr const char* kCaption = "RemoteAlarminStateGetReply";
};

} // namespace ZEP_NWRemoteCommand
