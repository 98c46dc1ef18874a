// The processes of the command packet types: what runs, on the session's receive
// thread, for every packet of a registered type that a session receives. Most do
// nothing (a reply reaches its waiting caller through the session itself).
#pragma once
#include <cstdint>

#include "packetprocessor.h"

namespace ZEP_NWCommunicationEngine {

// A process that changes nothing and returns 0.
class CPacketEmptyProcess : public IPacketProcess {
public:
    // Ignores both arguments, so neither is dereferenced and the packet stays with the session,
    // which deletes it after the call. Registering such a process still matters: the table then
    // finds the id and its Process returns 0, while an id with no registration gives 1 and a log
    // line.
    uint32_t Process(ICommandSession* session, IPacketBase* packet) override { return 0; }
};

} // namespace ZEP_NWCommunicationEngine

namespace ZEP_CmdPacket {

// An empty body inherits Process unchanged, and public inheritance is what lets the object be
// passed to Register as an IPacketProcess pointer. The id is only noted beside the class; the
// compiler does not tie the two together, so the pairing is made solely by the arguments of the
// Register call.
class CPacketSetCfgReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 13
class CPacketGetCfgReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 15
class CPacketTransparentDataReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 260

// 25: a handler; it does its work on the receive thread and may answer through
// the session's Reply.
class CPacketLoginReplyProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    // A Call or Request on the same session from here would wait for a reply that this very thread
    // has to receive, so it could not complete. Anything that must wait for the peer has to be
    // moved to another thread first.
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase* packet) override;
};

class CPacketLoginGetFlagReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 27
class CPacketLogoutReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 29
class CPacketEditionCheckReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 117

// 173: a handler; it does its work on the receive thread and may answer through
// the session's Reply.
class CPacketDeleteUserForceProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    // The value returned here goes no further than the processor, whose own Process reports 0 once
    // a process was found and called. A failure must therefore be dealt with inside the body,
    // since the caller of the table cannot see it.
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase* packet) override;
};

// Ids 173 and 174 are separate keys in the table, so a packet of type 174 never enters the handler
// for 173 unless that handler is registered for it as well.
class CPacketDeleteUserForceReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 174

} // namespace ZEP_CmdPacket

namespace ZEP_NWHistoryQuery {

// The ids follow a pattern that the next groups repeat: release is create plus 3 and next is
// create plus 5. Here 31 gives 34 and 36; from 38 it gives 41 and 43, and from 45 it gives 48 and
// 50.
class CPacketHistoryQueryCreateReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 31
class CPacketHistoryQueryReleaseReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 34
class CPacketHistoryQueryNextReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 36
// This id lies far from the others of its group, which does no harm: the table compares keys and
// does not use the id as an index. Its capacity of 512 limits the number of registrations, not the
// value of an id.
class CPacketHistoryQueryCreateRSFileReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 258

} // namespace ZEP_NWHistoryQuery

namespace ZEP_NWFileQuery {

// The file, log and history groups differ in namespace as well as in class name, so code that
// registers them needs the qualified name or a using declaration.
class CPacketFileQueryCreateReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 38
class CPacketFileQueryReleaseReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 41
class CPacketFileQueryNextReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 43

} // namespace ZEP_NWFileQuery

namespace ZEP_NWLogQuery {

class CPacketLogQueryCreateReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 45
class CPacketLogQueryReleaseReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 48
class CPacketLogQueryNextReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 50

} // namespace ZEP_NWLogQuery

namespace ZEP_NWFileUpload {

// Same spacing as the query groups, without a next step: 52 plus 3 is 55 here, and 57 plus 3 is 60
// for the download pair.
class CPacketFileUploadCreateReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 52
class CPacketFileUploadReleaseReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 55

} // namespace ZEP_NWFileUpload

namespace ZEP_NWFileDownload {

class CPacketFileDownloadCreateReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 57
class CPacketFileDownloadReleaseReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 60

} // namespace ZEP_NWFileDownload

namespace ZEP_NWEventNotice {

class CPacketEventSubscribeReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 69
class CPacketEventUnsubscribeReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 71

// 72: a handler; it does its work on the receive thread and may answer through
// the session's Reply.
class CPacketEventNoticeProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    // The receive thread is held until this returns, so slow work delays the packets behind it on
    // the same session. Work passed to another thread must take copies of what it needs, because
    // the packet is deleted after the call.
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase* packet) override;
};

class CPacketEventNoticeReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 73
class CPacketEventSubscribeExReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 272

} // namespace ZEP_NWEventNotice

namespace ZEP_NWDeviceRegister {

// 80: a handler; it does its work on the receive thread and may answer through
// the session's Reply.
class CPacketDeviceRegisterProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    // The class declares no data members. If one object serves several sessions, their receive
    // threads can enter this method at the same time, so any field added here would need its own
    // lock; the table is read without one.
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase* packet) override;
};

class CPacketDeviceRegisterReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 81

} // namespace ZEP_NWDeviceRegister

namespace ZEP_NWHeartBeat {

class CPacketHeartBeatSubscribeReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 75
class CPacketHeartBeatUnsubscribeReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 77

// 78: a handler; it does its work on the receive thread and may answer through
// the session's Reply.
class CPacketHeartBeatNoticeProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    // The table keeps only a raw pointer to the process, and the base destructor is protected and
    // not virtual. The owner must keep this object alive while it can be looked up, and nobody can
    // delete it through an IPacketProcess pointer.
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase* packet) override;
};

class CPacketHeartBeatNoticeReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 79

} // namespace ZEP_NWHeartBeat

namespace ZEP_NWRemoteCommand {

// From 93 to 115 the reply ids advance by two, one class for each odd number.
class CPacketRemoteImageCaptureReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 93
class CPacketRemoteFileLockReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 95
class CPacketRemoteRecordControlReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 97
class CPacketRemoteAlarmoutControlReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 99
class CPacketRemoteAlarmoutStateGetReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 101
class CPacketRemoteAlarmClearReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 103
class CPacketRemoteRebootReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 105
class CPacketRemoteForceIFrameReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 107
class CPacketPtzControlReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 109
class CPacketDataExistCheckReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 111
class CPacketDiskGroupManageReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 113
class CPacketGetDataSizeReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 115
class CPacketSetScreenSplitModeReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 190
class CPacketRemoteSetImageChromaDefaultReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 192
// Requests have classes here too, each directly followed by its reply: 193 and 194, 195 and 196,
// 197 and 198. The request processes send no answer themselves.
class CPacketPanelGetStatusRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 193
class CPacketPanelGetStatusReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 194
class CPacketPanelSetStatusRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 195
class CPacketPanelSetStatusReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 196
class CPacketPanelControlRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 197
class CPacketPanelControlReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 198
class CPacketRemoteAlarminStateGetReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 200

} // namespace ZEP_NWRemoteCommand

namespace ZEP_StreamPacket {

// 125 and 127: 0 when the reply's CmdReply is 0, else 1; nothing else (the waiting
// requester reads the reply itself).
class CPacketHistoryStreamCreateReplyProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    // A CmdReply of 0 gives 0 and one of 5 gives 1. This 1 differs from the 1 of the processor's
    // own Process, which means that no process was registered for the id.
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase* packet) override;
};
class CPacketHistoryStreamDestroyReplyProcess : public ZEP_NWCommunicationEngine::IPacketProcess {
public:
    uint32_t Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                     ZEP_NWCommunicationEngine::IPacketBase* packet) override;
};
// Unlike 125 and 127, the stream replies from here on are not examined: the result is 0 whatever
// the reply carries, so only the waiting requester can notice a refusal.
class CPacketHistoryStreamPosReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 129
class CPacketHistoryStreamCtlReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 131
class CPacketHistoryStreamInsertReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 133
class CPacketHistoryStreamRemoveReplyProcess
    : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 135
// Four pairs in the order create, start, stop, destroy, with the request on the even id and its
// reply on the next. Stop is 148 plus 4, so 152, and its reply 153.
class CVoiceStreamCreateRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 148
class CVoiceStreamCreateReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 149
class CVoiceStreamStartRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 150
class CVoiceStreamStartReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 151
class CVoiceStreamStopRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 152
class CVoiceStreamStopReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 153
class CVoiceStreamDestroyRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 154
class CVoiceStreamDestroyReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 155

} // namespace ZEP_StreamPacket

namespace ZEP_NWRealStream {

// Laid out like the voice group but starting at 136: stop is 136 plus 4, so 140, and its reply
// 141.
class CRealStreamCreateRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 136
class CRealStreamCreateReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 137
class CRealStreamStartRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 138
class CRealStreamStartReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 139
class CRealStreamStopRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 140
class CRealStreamStopReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 141
class CRealStreamDestroyRequestProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 142
class CRealStreamDestroyReplyProcess : public ZEP_NWCommunicationEngine::CPacketEmptyProcess {}; // 143

} // namespace ZEP_NWRealStream
