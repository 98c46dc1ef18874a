/*
 * Keeps a fixed catalogue of packet types and gives read access to it, either as a whole table or
 * as one row found by its type number. A row ties the number to a class name, a short name, a kind
 * that tells requests, replies and notices apart, and the numbers of the requests that a reply
 * answers. Those request numbers are themselves keys into the same table, so a caller can go from
 * a reply to its requests with further lookups. Nothing here writes to the table, so concurrent
 * readers need no lock.
 */
#include "packetdefine.h"

namespace ZEP_NWCommunicationEngine {

namespace {

// Rows are filled by position, so they must follow the field order of the struct. The last two
// numbers are easy to swap unnoticed, as they differ only in the rows from 261 to 270. The braced
// pair lists the requests a reply answers, with 0 for an unused slot; requests and notices have
// {0, 0}. Replies 31, 36, 115 and 125 use both slots. A reply's number is one above its first
// request, but adding one to a request does not always give its reply: 187 is answered by 31,
// while 188 is another request.
const tagPacketTypeInfo kPacketTypes[] = {
    // Configuration and transparent data
    {12, "ZEP_CmdPacket::CPacketSetCfg", "SetCfg", ePacketRequestOut, {0, 0}, 0, 0},
    {13, "ZEP_CmdPacket::CPacketSetCfgReply", "SetCfgReply", ePacketReplyIn, {12, 0}, 1, 1},
    {14, "ZEP_CmdPacket::CPacketGetCfg", "GetCfg", ePacketRequestOut, {0, 0}, 0, 0},
    {15, "ZEP_CmdPacket::CPacketGetCfgReply", "GetCfgReply", ePacketReplyIn, {14, 0}, 1, 1},
    {259, "ZEP_CmdPacket::CPacketTransparentData", "TransparentData", ePacketRequestOut, {0, 0}, 0, 0},
    {260, "ZEP_CmdPacket::CPacketTransparentDataReply", "TransparentDataReply", ePacketReplyIn, {259, 0}, 1, 1},
    // Login and logout
    {24, "ZEP_CmdPacket::CPacketLogin", "UserLogin", ePacketRequestOut, {0, 0}, 0, 0},
    {25, "ZEP_CmdPacket::CPacketLoginReply", "UserLoginReply", ePacketReplyIn, {24, 0}, 1, 1},
    {26, "ZEP_CmdPacket::CPacketLoginGetFlag", "LoginGetFlag", ePacketRequestOut, {0, 0}, 0, 0},
    {27, "ZEP_CmdPacket::CPacketLoginGetFlagReply", "LoginGetFlagReply", ePacketReplyIn, {26, 0}, 1, 1},
    {28, "ZEP_CmdPacket::CPacketLogout", "Logout", ePacketRequestOut, {0, 0}, 0, 0},
    {29, "ZEP_CmdPacket::CPacketLogoutReply", "LogoutReply", ePacketReplyIn, {28, 0}, 1, 1},
    // Recording query
    {30, "ZEP_NWHistoryQuery::CPacketHistoryQueryCreate", "HistoryQueryCreate", ePacketRequestOut, {0, 0}, 0, 0},
    {31, "ZEP_NWHistoryQuery::CPacketHistoryQueryCreateReply", "HistoryQueryCreateReply", ePacketReplyIn, {30, 187}, 1, 1},
    {33, "ZEP_NWHistoryQuery::CPacketHistoryQueryRelease", "HistoryQueryRelease", ePacketRequestOut, {0, 0}, 0, 0},
    {34, "ZEP_NWHistoryQuery::CPacketHistoryQueryReleaseReply", "HistoryQueryReleaseReply", ePacketReplyIn, {33, 0}, 1, 1},
    {35, "ZEP_NWHistoryQuery::CPacketHistoryQueryNext", "HistoryQueryNext", ePacketRequestOut, {0, 0}, 0, 0},
    {36, "ZEP_NWHistoryQuery::CPacketHistoryQueryNextReply", "HistoryQueryNextReply", ePacketReplyIn, {35, 188}, 1, 1},
    {187, "ZEP_NWHistoryQuery::CPacketHistoryQueryCreateMutiType", "HistoryQueryCreateMultiType", ePacketRequestOut, {0, 0}, 0, 0},
    {188, "ZEP_NWHistoryQuery::CPacketHistoryQueryNextMutiType", "HistoryQueryNextMultiType", ePacketRequestOut, {0, 0}, 0, 0},
    {257, "ZEP_NWHistoryQuery::CPacketHistoryQueryCreateMutiTypeRecordSetFile", "HistoryQueryCreateMultiTypeRecordSetFile", ePacketRequestOut, {0, 0}, 0, 0},
    {258, "ZEP_NWHistoryQuery::CPacketHistoryQueryCreateRecordSetFileReply", "HistoryQueryCreateRecordSetFileReply", ePacketReplyIn, {257, 0}, 1, 1},
    // File query
    {37, "ZEP_NWFileQuery::CPacketFileQueryCreate", "FileQueryCreate", ePacketRequestOut, {0, 0}, 0, 0},
    {38, "ZEP_NWFileQuery::CPacketFileQueryCreateReply", "FileQueryCreateReply", ePacketReplyIn, {37, 0}, 1, 1},
    {40, "ZEP_NWFileQuery::CPacketFileQueryRelease", "FileQueryRelease", ePacketRequestOut, {0, 0}, 0, 0},
    {41, "ZEP_NWFileQuery::CPacketFileQueryReleaseReply", "FileQueryReleaseReply", ePacketReplyIn, {40, 0}, 1, 1},
    {42, "ZEP_NWFileQuery::CPacketFileQueryNext", "FileQueryNext", ePacketRequestOut, {0, 0}, 0, 0},
    {43, "ZEP_NWFileQuery::CPacketFileQueryNextReply", "FileQueryNextReply", ePacketReplyIn, {42, 0}, 1, 1},
    // Log query
    {44, "ZEP_NWLogQuery::CPacketLogQueryCreate", "LogQueryCreate", ePacketRequestOut, {0, 0}, 0, 0},
    {45, "ZEP_NWLogQuery::CPacketLogQueryCreateReply", "LogQueryCreateReply", ePacketReplyIn, {44, 0}, 1, 1},
    {47, "ZEP_NWLogQuery::CPacketLogQueryRelease", "LogQueryRelease", ePacketRequestOut, {0, 0}, 0, 0},
    {48, "ZEP_NWLogQuery::CPacketLogQueryReleaseReply", "LogQueryReleaseReply", ePacketReplyIn, {47, 0}, 1, 1},
    {49, "ZEP_NWLogQuery::CPacketLogQueryNext", "LogQueryNext", ePacketRequestOut, {0, 0}, 0, 0},
    {50, "ZEP_NWLogQuery::CPacketLogQueryNextReply", "LogQueryNextReply", ePacketReplyIn, {49, 0}, 1, 1},
    // File upload and download
    {51, "ZEP_NWFileUpload::CPacketFileUploadCreate", "FileUploadCreate", ePacketRequestOut, {0, 0}, 0, 0},
    {52, "ZEP_NWFileUpload::CPacketFileUploadCreateReply", "FileUploadCreateReply", ePacketReplyIn, {51, 0}, 1, 1},
    {54, "ZEP_NWFileUpload::CPacketFileUploadRelease", "FileUploadRelease", ePacketRequestOut, {0, 0}, 0, 0},
    {55, "ZEP_NWFileUpload::CPacketFileUploadReleaseReply", "FileUploadReleaseReply", ePacketReplyIn, {54, 0}, 1, 1},
    {56, "ZEP_NWFileDownload::CPacketFileDownloadCreate", "FileDownloadCreate", ePacketRequestOut, {0, 0}, 0, 0},
    {57, "ZEP_NWFileDownload::CPacketFileDownloadCreateReply", "FileDownloadCreateReply", ePacketReplyIn, {56, 0}, 1, 1},
    {59, "ZEP_NWFileDownload::CPacketFileDownloadRelease", "FileDownloadRelease", ePacketRequestOut, {0, 0}, 0, 0},
    {60, "ZEP_NWFileDownload::CPacketFileDownloadReleaseReply", "FileDownloadReleaseReply", ePacketReplyIn, {59, 0}, 1, 1},
    // Events and device registration
    {68, "ZEP_NWEventNotice::CPacketEventSubscribe", "EventSubscribe", ePacketRequestOut, {0, 0}, 0, 0},
    {69, "ZEP_NWEventNotice::CPacketEventSubscribeReply", "EventSubscribeReply", ePacketReplyIn, {68, 0}, 1, 1},
    {70, "ZEP_NWEventNotice::CPacketEventUnsubscribe", "EventUnsubscribe", ePacketRequestOut, {0, 0}, 0, 0},
    {71, "ZEP_NWEventNotice::CPacketEventUnsubscribeReply", "EventUnsubscribeReply", ePacketReplyIn, {70, 0}, 1, 1},
    {72, "ZEP_NWEventNotice::CPacketEventNotice", "EventNotice", ePacketNoticeIn, {0, 0}, 1, 1},
    {73, "ZEP_NWEventNotice::CPacketEventNoticeReply", "EventNoticeReply", ePacketReplyNeverSent, {72, 0}, 1, 1},
    {271, "ZEP_NWEventNotice::CPacketEventSubscribeEx", "EventSubscribe", ePacketRequestOut, {0, 0}, 0, 0},
    {272, "ZEP_NWEventNotice::CPacketEventSubscribeExReply", "EventSubscribeReply", ePacketReplyIn, {271, 0}, 1, 1},
    {80, "ZEP_NWDeviceRegister::CPacketDeviceRegister", "DeviceRegister", ePacketRequestIn, {0, 0}, 1, 1},
    {81, "ZEP_NWDeviceRegister::CPacketDeviceRegisterReply", "DeviceRegisterReply", ePacketReplyOut, {80, 0}, 1, 1},
    // Heartbeat
    {74, "ZEP_NWHeartBeat::CPacketHeartBeatSubscribe", "HeartBeatSubscribe", ePacketRequestOutNeverSent, {0, 0}, 0, 0},
    {75, "ZEP_NWHeartBeat::CPacketHeartBeatSubscribeReply", "HeartBeatSubscribeReply", ePacketReplyInNeverAwaited, {74, 0}, 1, 1},
    {76, "ZEP_NWHeartBeat::CPacketHeartBeatUnsubscribe", "HeartBeatUnsubscribe", ePacketRequestOutNeverSent, {0, 0}, 0, 0},
    {77, "ZEP_NWHeartBeat::CPacketHeartBeatUnsubscribeReply", "HeartBeatUnsubscribeReply", ePacketReplyInNeverAwaited, {76, 0}, 1, 1},
    {78, "ZEP_NWHeartBeat::CPacketHeartBeatNotice", "HeartBeatNotice", ePacketNoticeIn, {0, 0}, 1, 1},
    {79, "ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply", "HeartBeatNoticeReply", ePacketReplyOut, {78, 0}, 1, 1},
    // Remote commands
    {92, "ZEP_NWRemoteCommand::CPacketRemoteImageCapture", "RemoteImageCapture", ePacketRequestOut, {0, 0}, 0, 0},
    {93, "ZEP_NWRemoteCommand::CPacketRemoteImageCaptureReply", "RemoteImageCaptureReply", ePacketReplyIn, {92, 0}, 1, 1},
    {94, "ZEP_NWRemoteCommand::CPacketRemoteFileLock", "RemoteFileLock", ePacketRequestOut, {0, 0}, 0, 0},
    {95, "ZEP_NWRemoteCommand::CPacketRemoteFileLockReply", "RemoteFileLockReply", ePacketReplyIn, {94, 0}, 1, 1},
    {96, "ZEP_NWRemoteCommand::CPacketRemoteRecordControl", "RemoteRecordControl", ePacketRequestOut, {0, 0}, 0, 0},
    {97, "ZEP_NWRemoteCommand::CPacketRemoteRecordControlReply", "RemoteRecordControlReply", ePacketReplyIn, {96, 0}, 1, 1},
    {98, "ZEP_NWRemoteCommand::CPacketRemoteAlarmoutControl", "RemoteAlarmoutControl", ePacketRequestOut, {0, 0}, 0, 0},
    {99, "ZEP_NWRemoteCommand::CPacketRemoteAlarmoutControlReply", "RemoteAlarmoutControlReply", ePacketReplyIn, {98, 0}, 1, 1},
    {100, "ZEP_NWRemoteCommand::CPacketRemoteAlarmoutStateGet", "RemoteAlarmoutStateGet", ePacketRequestOut, {0, 0}, 0, 0},
    {101, "ZEP_NWRemoteCommand::CPacketRemoteAlarmoutStateGetReply", "RemoteAlarmoutStateGetReply", ePacketReplyIn, {100, 0}, 1, 1},
    {102, "ZEP_NWRemoteCommand::CPacketRemoteAlarmClear", "RemoteAlarmClear", ePacketRequestOut, {0, 0}, 0, 0},
    {103, "ZEP_NWRemoteCommand::CPacketRemoteAlarmClearReply", "RemoteAlarmClearReply", ePacketReplyIn, {102, 0}, 1, 1},
    {104, "ZEP_NWRemoteCommand::CPacketRemoteReboot", "RemoteReboot", ePacketRequestOut, {0, 0}, 0, 0},
    {105, "ZEP_NWRemoteCommand::CPacketRemoteRebootReply", "RemoteRebootReply", ePacketReplyIn, {104, 0}, 1, 1},
    {106, "ZEP_NWRemoteCommand::CPacketRemoteForceIFrame", "RemoteForceIFrame", ePacketRequestOut, {0, 0}, 0, 0},
    {107, "ZEP_NWRemoteCommand::CPacketRemoteForceIFrameReply", "RemoteForceIFrameReply", ePacketReplyIn, {106, 0}, 1, 1},
    {108, "ZEP_NWRemoteCommand::CPacketPtzControl", "PtzControl", ePacketRequestOut, {0, 0}, 0, 0},
    {109, "ZEP_NWRemoteCommand::CPacketPtzControlReply", "PtzControlReply", ePacketReplyIn, {108, 0}, 1, 1},
    {110, "ZEP_NWRemoteCommand::CPacketDataExistCheck", "DataExistCheck", ePacketRequestOut, {0, 0}, 0, 0},
    {111, "ZEP_NWRemoteCommand::CPacketDataExistCheckReply", "DataExistCheckReply", ePacketReplyIn, {110, 0}, 1, 1},
    {112, "ZEP_NWRemoteCommand::CPacketRemoteDiskGroupManage", "DiskGroupManage", ePacketRequestOut, {0, 0}, 0, 0},
    {113, "ZEP_NWRemoteCommand::CPacketRemoteDiskGroupManageReply", "DiskGroupManageReply", ePacketReplyIn, {112, 0}, 1, 1},
    {114, "ZEP_NWRemoteCommand::CPacketRemoteGetDataSize", "RemoteGetDataSize", ePacketRequestOut, {0, 0}, 0, 0},
    {115, "ZEP_NWRemoteCommand::CPacketRemoteGetDataSizeReply", "RemoteGetDataSizeReply", ePacketReplyIn, {114, 186}, 1, 1},
    {186, "ZEP_NWRemoteCommand::CPacketRemoteGetDataSizeMultiType", "RemoteGetDataSizeMultiType", ePacketRequestOut, {0, 0}, 0, 0},
    {189, "ZEP_NWRemoteCommand::CPacketSetScreenSplitMode", "SetScreenSplitMode", ePacketRequestOut, {0, 0}, 0, 0},
    {190, "ZEP_NWRemoteCommand::CPacketSetScreenSplitModeReply", "SetScreenSplitModeReply", ePacketReplyIn, {189, 0}, 1, 1},
    {191, "ZEP_NWRemoteCommand::CPacketRemoteSetImageChromaDefault", "SetImageChromaDefault", ePacketRequestOut, {0, 0}, 0, 0},
    {192, "ZEP_NWRemoteCommand::CPacketRemoteSetImageChromaDefaultReply", "SetImageChromaDefaultReply", ePacketReplyIn, {191, 0}, 1, 1},
    {193, "ZEP_NWRemoteCommand::CPacketPanelGetStatusRequest", "PanelGetStatusRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {194, "ZEP_NWRemoteCommand::CPacketPanelGetStatusReply", "PanelGetStatusReply", ePacketReplyIn, {193, 0}, 1, 1},
    {195, "ZEP_NWRemoteCommand::CPacketPanelSetStatusRequest", "PanelSetStatusRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {196, "ZEP_NWRemoteCommand::CPacketPanelSetStatusReply", "PanelSetStatusReply", ePacketReplyIn, {195, 0}, 1, 1},
    {197, "ZEP_NWRemoteCommand::CPacketPanelControlRequest", "PanelControlRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {198, "ZEP_NWRemoteCommand::CPacketPanelControlReply", "PanelControlReply", ePacketReplyIn, {197, 0}, 1, 1},
    {199, "ZEP_NWRemoteCommand::CPacketRemoteAlarminStateGet", "RemoteAlarminStateGet", ePacketRequestOut, {0, 0}, 0, 0},
    {200, "ZEP_NWRemoteCommand::CPacketRemoteAlarminStateGetReply", "RemoteAlarminStateGetReply", ePacketReplyIn, {199, 0}, 1, 1},
    // Edition check
    {116, "ZEP_CmdPacket::CPacketEditionCheck", "CPacketEditionCheck", ePacketRequestOutNeverSent, {0, 0}, 0, 0},
    {117, "ZEP_CmdPacket::CPacketEditionCheckReply", "CPacketEditionCheckReply", ePacketReplyInNeverAwaited, {116, 0}, 1, 1},
    // Playback stream
    {124, "ZEP_StreamPacket::CPacketHistoryStreamCreate", "HistoryStreamCreate", ePacketRequestOut, {0, 0}, 0, 0},
    {125, "ZEP_StreamPacket::CPacketHistoryStreamCreateReply", "HistoryStreamCreateReply", ePacketReplyIn, {124, 185}, 1, 1},
    {126, "ZEP_StreamPacket::CPacketHistoryStreamDestroy", "HistoryStreamDestroy", ePacketRequestOut, {0, 0}, 0, 0},
    {127, "ZEP_StreamPacket::CPacketHistoryStreamDestroyReply", "HistoryStreamDestroyReply", ePacketReplyIn, {126, 0}, 1, 1},
    {128, "ZEP_StreamPacket::CPacketHistoryStreamPos", "HistoryStreamPos", ePacketRequestOut, {0, 0}, 0, 0},
    {129, "ZEP_StreamPacket::CPacketHistoryStreamPosReply", "HistoryStreamPosReply", ePacketReplyIn, {128, 0}, 1, 1},
    {130, "ZEP_StreamPacket::CPacketHistoryStreamCtl", "HistoryStreamCtl", ePacketRequestOut, {0, 0}, 0, 0},
    {131, "ZEP_StreamPacket::CPacketHistoryStreamCtlReply", "HistoryStreamCtlReply", ePacketReplyIn, {130, 0}, 1, 1},
    {132, "ZEP_StreamPacket::CPacketHistoryStreamInsert", "HistoryStreamInsert", ePacketRequestOut, {0, 0}, 0, 0},
    {133, "ZEP_StreamPacket::CPacketHistoryStreamInsertReply", "HistoryStreamInsertReply", ePacketReplyIn, {132, 0}, 1, 1},
    {134, "ZEP_StreamPacket::CPacketHistoryStreamRemove", "HistoryStreamRemove", ePacketRequestOut, {0, 0}, 0, 0},
    {135, "ZEP_StreamPacket::CPacketHistoryStreamRemoveReply", "HistoryStreamRemoveReply", ePacketReplyIn, {134, 0}, 1, 1},
    {185, "ZEP_StreamPacket::CPacketHistoryStreamCreateMultiType", "HistoryStreamCreateMultiType", ePacketRequestOut, {0, 0}, 0, 0},
    // Live stream
    {136, "ZEP_NWRealStream::CPacketRealStreamCreateRequest", "RealStreamCreateRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {137, "ZEP_NWRealStream::CPacketRealStreamCreateReply", "RealStreamCreateReply", ePacketReplyIn, {136, 0}, 1, 1},
    {138, "ZEP_NWRealStream::CPacketRealStreamStartRequest", "RealStreamStartRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {139, "ZEP_NWRealStream::CPacketRealStreamStartReply", "RealStreamStartReply", ePacketReplyIn, {138, 0}, 1, 1},
    {140, "ZEP_NWRealStream::CPacketRealStreamStopRequest", "RealStreamStopRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {141, "ZEP_NWRealStream::CPacketRealStreamStopReply", "RealStreamStopReply", ePacketReplyIn, {140, 0}, 1, 1},
    {142, "ZEP_NWRealStream::CPacketRealStreamDestroyRequest", "RealStreamDestroyRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {143, "ZEP_NWRealStream::CPacketRealStreamDestroyReply", "RealStreamDestroyReply", ePacketReplyIn, {142, 0}, 1, 1},
    // Talk-back stream
    {148, "ZEP_StreamPacket::CPacketVoiceStreamCreateRequest", "VoiceStreamCreateRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {149, "ZEP_StreamPacket::CPacketVoiceStreamCreateReply", "VoiceStreamCreateReply", ePacketReplyIn, {148, 0}, 1, 1},
    {150, "ZEP_StreamPacket::CPacketVoiceStreamStartRequest", "VoiceStreamStartRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {151, "ZEP_StreamPacket::CPacketVoiceStreamStartReply", "VoiceStreamStartReply", ePacketReplyIn, {150, 0}, 1, 1},
    {152, "ZEP_StreamPacket::CPacketVoiceStreamStopRequest", "VoiceStreamStopRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {153, "ZEP_StreamPacket::CPacketVoiceStreamStopReply", "VoiceStreamStopReply", ePacketReplyIn, {152, 0}, 1, 1},
    {154, "ZEP_StreamPacket::CPacketVoiceStreamDestroyRequest", "VoiceStreamDestroyRequest", ePacketRequestOut, {0, 0}, 1, 1},
    {155, "ZEP_StreamPacket::CPacketVoiceStreamDestroyReply", "VoiceStreamDestroyReply", ePacketReplyIn, {154, 0}, 1, 1},
    // Forced user deletion
    {173, "ZEP_CmdPacket::CDeleteUserForceDefine", "DeleteUserForceDefine", ePacketRequestIn, {0, 0}, 1, 1},
    {174, "ZEP_CmdPacket::CDeleteUserForceReplyDefine", "DeleteUserForceReply", ePacketReplyOut, {173, 0}, 1, 1},
    // Remote-desktop stream
    {261, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnect", "RemoteDesktopStreamConnect", ePacketRequestOut, {0, 0}, 1, 0},
    {262, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnectReply", "RemoteDesktopStreamConnectReply", ePacketReplyIn, {261, 0}, 1, 0},
    {263, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnect", "RemoteDesktopStreamDisconnect", ePacketRequestOut, {0, 0}, 1, 0},
    {264, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnectReply", "RemoteDesktopStreamDisconnectReply", ePacketReplyIn, {263, 0}, 1, 0},
    {265, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperate", "RemoteDesktopStreamOperate", ePacketRequestOut, {0, 0}, 1, 0},
    {266, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperateReply", "RemoteDesktopStreamOperateReply", ePacketReplyIn, {265, 0}, 1, 0},
    {267, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStart", "RemoteDesktopStreamStart", ePacketRequestOut, {0, 0}, 1, 0},
    {268, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStartReply", "RemoteDesktopStreamStartReply", ePacketReplyIn, {267, 0}, 1, 0},
    {269, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStop", "RemoteDesktopStreamStop", ePacketRequestOut, {0, 0}, 1, 0},
    {270, "ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStopReply", "RemoteDesktopStreamStopReply", ePacketReplyIn, {269, 0}, 1, 0},
};

} // namespace

// Lends the caller the table itself, not a copy. It has static storage, so the pointer stays good
// for the whole run and must not be freed. The count is in rows, not bytes, and is worked out from
// the array, so a new row is included without further edits. This is the way to go from a request
// to its reply, since request rows don't name one: walk rows 0 to count - 1 and compare both
// request slots. For 187, checking only the first slot would miss row 31, whose pair is {30, 187}.
uint32_t GetPacketTypeTable(const tagPacketTypeInfo** table, uint32_t* count)
{
    // Both outputs are required, and both are tested before either is written. A call that returns
    // 1 has therefore changed nothing, and the caller's variables keep whatever they held before.
    if (table == nullptr || count == nullptr)
        return 1;
    *table = kPacketTypes;
    *count = static_cast<uint32_t>(sizeof(kPacketTypes) / sizeof(kPacketTypes[0]));
    // Zero means success here, so the result must not be tested as if it were a boolean. On this
    // path the pointer is non-null and the count is above zero, because the table is a non-empty
    // array fixed at compile time.
    return 0;
}

// Finds the row for one type number, or returns null if there is none. The row belongs to the
// table, so it stays valid after the call and repeated lookups of one number give the same
// address. For example, 125 gives the HistoryStreamCreateReply row with the pair {124, 185}, and
// looking up either of those gives the request it may be answering. The kind has to be read as
// well: rows such as 74 and 116 are found like the others although their kind marks them as never
// sent.
const tagPacketTypeInfo* FindPacketType(uint32_t typeId)
{
    // Rows are grouped by feature, not sorted by number: 259 comes right after 15, and 24 follows
    // only after 260. A binary search, or stopping at the first larger number, would miss rows, so
    // the scan runs until it finds a match or reaches the end. The loop variable has to stay a
    // reference, because its address is returned; with a copy, the caller would get a pointer to a
    // local that is gone.
    for (const tagPacketTypeInfo& info : kPacketTypes) {
        // The number is the only key that works here, since short names repeat: 68 and 271 are
        // both "EventSubscribe", and 69 and 272 are both "EventSubscribeReply". The first match
        // wins. Numbers are unique in the table now and must stay so, because a second row with
        // the same number could never be returned from here, though it would still show up for
        // callers that walk the whole table.
        if (info.dwTypeID == typeId)
            return &info;
    }
    // Numbers have gaps, so callers must expect null: 32, 39 and 46, for example, have no row. The
    // gaps also mean that a type number cannot be used as an index into the table. Zero has no row
    // either, which keeps it free to mark an unused request slot; looking up the second slot of
    // reply 13, whose pair is {12, 0}, ends here.
    return nullptr;
}

} // namespace ZEP_NWCommunicationEngine
