// The registry of command packet types of one command endpoint: a factory for every
// packet class the endpoint can receive and a process for every class it dispatches.
// Nothing is shared between registries.
#pragma once
#include <cstdint>

#include "packetdefine.h"
#include "packetprocessor.h"
#include "packetprocessordefine.h"

namespace ZEP_NWCommunicationEngine {

// Which packets a registry serves: a command client serves the whole table; the
// command server that accepts registering devices serves only the registration
// packets, so that its sessions never reach the processors of logged-in clients.
enum ePacketProxyKind : uint32_t {
    // The values start at 1, so a zero-filled variable of this type matches neither kind and can't
    // pass for a client registry by accident.
    ePacketProxyClient = 1,
    // This kind uses the same class as a client registry, so the object still contains every
    // factory and process member. The kind narrows what is registered, not what is constructed or
    // how much memory the object takes.
    ePacketProxyDeviceRegister = 2,
};

// Built with both tables empty; Initialize fills them, Destroy empties them again.
// Both run while no session of the endpoint uses the tables; in between the tables
// are only read (by the endpoint's receive threads), so there is no lock.
class CPacketProxy {
public:
    // Written by hand to equal the number of factory members declared below; the compiler doesn't
    // derive it from them. A new factory member means raising it by one, from 87 to 88 for the
    // next.
    static constexpr uint32_t kFactoryCount = 87;
    // Ten fewer than the factories: types 261 to 270 have a factory member and no process member,
    // and 87 - 10 = 77. Every other type has one of each, so a new type normally raises both
    // counts.
    static constexpr uint32_t kProcessCount = 77;

    // The default makes a client registry, so an endpoint that accepts registering devices has to
    // name its kind. The keyword explicit keeps a bare enumerator from turning into a whole
    // registry where one is expected.
    explicit CPacketProxy(ePacketProxyKind kind = ePacketProxyClient);
    // Members end in reverse order of declaration: first the processes, then the factories, then
    // the two tables. A table still filled at this point outlives the objects that were registered
    // in it, which is why Destroy belongs before the end of the registry's life.
    virtual ~CPacketProxy();
    // The objects registered in the tables are members of the same registry, so a memberwise copy
    // could leave one registry's table tied to the other's members. Deleting the copy also leaves
    // no implicit move, so a registry stays where it was constructed and is shared by pointer or
    // reference.
    CPacketProxy(const CPacketProxy&) = delete;
    CPacketProxy& operator=(const CPacketProxy&) = delete;

    // Registers the processes, then the factories; 0.
    uint32_t Initialize();
    // Unregisters the factories, then the processes; 0.
    uint32_t Destroy();
    // The table is held by value in the registry, so the caller doesn't own what it gets here: it
    // must not delete it or use it after the registry has gone. The pointer type is the one that
    // CPacketRender::SetFactoryAssemble takes, which is how a decoder comes by the factories.
    uint32_t GetFactoryAssemble(CPacketFactoryAssemble** assemble);
    // The same ownership rule holds as for the factory table: the processor lives and ends with
    // the registry. The result arrives through the pointer argument because the return value is a
    // status code.
    uint32_t GetPacketProcessor(CPacketProcessor** processor);
    // The constructor is the one declared member that takes a kind, so the answer is the same
    // before Initialize, while sessions run and after Destroy.
    ePacketProxyKind GetKind() const { return m_eKind; }

private:
    // Decides from the type id, the number noted after each member below, and the registry's kind.
    // A client registry takes every id in the lists; for the device-register kind the ids to look
    // at are 80 and 81, the two from ZEP_NWDeviceRegister. Both tables have to follow the same
    // answer, or a packet could be built that nothing handles.
    bool Serves(uint32_t typeId) const;
    // Runs before the factories are registered. A received document becomes a packet only through
    // a factory, so with the processes in place first, a type that has a process is never
    // decodable before it can be dispatched.
    void RegisterPacketProcess();
    // The second half of Initialize: from here on the received types can be turned into packets.
    // It may register more types than the process step did, because 261 to 270 have factories
    // alone.
    void RegisterPacketFactory();
    // The first half of Destroy, the mirror of the registration order: once the factories are out
    // no new packet can be built, so the processes can be taken out after them without leaving a
    // decodable type unhandled.
    void UnRegisterPacketFactory();
    // Comes last in Destroy, since a process has to stay registered for as long as the factory of
    // its type is.
    void UnRegisterPacketProcess();
    // The factories are separate members of different types, not an array, so a plain loop can't
    // reach them. The callable must therefore accept every TPacketFactory instance, as a generic
    // lambda does. Declaring a new factory member doesn't put it in the walk; it has to be added
    // there as well. The forwarding reference lets a temporary lambda and a named one both bind.
    template <class TVisit>
    void VisitFactories(TVisit&& visit);
    // Kept apart from the factory walk because the two lists differ in content and in order: this
    // one has nothing for 261 to 270, and it takes 73 before 72 and 79 before 78.
    template <class TVisit>
    void VisitProcesses(TVisit&& visit);

    // Declared first and so initialized first: the kind is already set when the tables and the
    // registered objects are constructed.
    ePacketProxyKind m_eKind;
    // Declared ahead of the factories so that it is constructed before them and destroyed after
    // them; moving it below them would reverse both.
    CPacketFactoryAssemble m_cFactoryAssemble;
    // Like the factory table, it is constructed before the objects that are registered in it and
    // outlives them. Each receive thread of the endpoint reads this one processor.
    CPacketProcessor m_cPacketProcessor;

    // Factories, in the order of registration.
    TPacketFactory<ZEP_CmdPacket::CPacketSetCfgReply> m_cFactorySetCfgReply; // 13
    // The number at the end of each line is a note for the reader; editing it changes nothing in
    // the program. It is the quickest way to match a factory with its process, because the class
    // names don't always correspond.
    TPacketFactory<ZEP_CmdPacket::CPacketGetCfgReply> m_cFactoryGetCfgReply; // 15
    // The list isn't sorted by type id: 260 stands between 15 and 93. A search for a free or used
    // number has to cover the whole list, not just the neighbouring lines.
    TPacketFactory<ZEP_CmdPacket::CPacketTransparentDataReply> m_cFactoryTransparentDataReply; // 260
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteImageCaptureReply> m_cFactoryRemoteImageCaptureReply; // 93
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteFileLockReply> m_cFactoryRemoteFileLockReply; // 95
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteRecordControlReply> m_cFactoryRemoteRecordControlReply; // 97
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteAlarmoutControlReply> m_cFactoryRemoteAlarmoutControlReply; // 99
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteAlarmoutStateGetReply> m_cFactoryRemoteAlarmoutStateGetReply; // 101
    // Another id out of sequence: 200 stands between 101 and 103, next to the related alarm
    // replies.
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteAlarminStateGetReply> m_cFactoryRemoteAlarminStateGetReply; // 200
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteAlarmClearReply> m_cFactoryRemoteAlarmClearReply; // 103
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteRebootReply> m_cFactoryRemoteRebootReply; // 105
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteForceIFrameReply> m_cFactoryRemoteForceIFrameReply; // 107
    TPacketFactory<ZEP_NWRemoteCommand::CPacketPtzControlReply> m_cFactoryPtzControlReply; // 109
    TPacketFactory<ZEP_NWRemoteCommand::CPacketDataExistCheckReply> m_cFactoryDataExistCheckReply; // 111
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteDiskGroupManageReply> m_cFactoryRemoteDiskGroupManageReply; // 113
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteGetDataSizeReply> m_cFactoryRemoteGetDataSizeReply; // 115
    // For login and logout only the replies have factories (25, 27 and 29), so this registry can
    // build the answers but has no class for an incoming login request.
    TPacketFactory<ZEP_CmdPacket::CPacketLoginReply> m_cFactoryLoginReply; // 25
    TPacketFactory<ZEP_CmdPacket::CPacketLoginGetFlagReply> m_cFactoryLoginGetFlagReply; // 27
    TPacketFactory<ZEP_CmdPacket::CPacketLogoutReply> m_cFactoryLogoutReply; // 29
    // The history, file and log queries are numbered alike: the release reply is the create reply
    // plus 3, the next reply plus 5. Here 31 gives 34 and 36; for files 38 gives 41 and 43; for
    // logs 45 gives 48 and 50.
    TPacketFactory<ZEP_NWHistoryQuery::CPacketHistoryQueryCreateReply> m_cFactoryHistoryQueryCreateReply; // 31
    // A second create reply with a class and an id of its own, outside the family's 31, 34, 36
    // numbering. The file and log queries have no counterpart.
    TPacketFactory<ZEP_NWHistoryQuery::CPacketHistoryQueryCreateRecordSetFileReply> m_cFactoryHistoryQueryCreateRecordSetFileReply; // 258
    TPacketFactory<ZEP_NWHistoryQuery::CPacketHistoryQueryReleaseReply> m_cFactoryHistoryQueryReleaseReply; // 34
    TPacketFactory<ZEP_NWHistoryQuery::CPacketHistoryQueryNextReply> m_cFactoryHistoryQueryNextReply; // 36
    TPacketFactory<ZEP_NWFileQuery::CPacketFileQueryCreateReply> m_cFactoryFileQueryCreateReply; // 38
    TPacketFactory<ZEP_NWFileQuery::CPacketFileQueryReleaseReply> m_cFactoryFileQueryReleaseReply; // 41
    TPacketFactory<ZEP_NWFileQuery::CPacketFileQueryNextReply> m_cFactoryFileQueryNextReply; // 43
    TPacketFactory<ZEP_NWLogQuery::CPacketLogQueryCreateReply> m_cFactoryLogQueryCreateReply; // 45
    TPacketFactory<ZEP_NWLogQuery::CPacketLogQueryReleaseReply> m_cFactoryLogQueryReleaseReply; // 48
    TPacketFactory<ZEP_NWLogQuery::CPacketLogQueryNextReply> m_cFactoryLogQueryNextReply; // 50
    // Upload and download keep the query numbering for create and release (52 and 55, 57 and 60)
    // but have no next reply in this list.
    TPacketFactory<ZEP_NWFileUpload::CPacketFileUploadCreateReply> m_cFactoryFileUploadCreateReply; // 52
    TPacketFactory<ZEP_NWFileUpload::CPacketFileUploadReleaseReply> m_cFactoryFileUploadReleaseReply; // 55
    TPacketFactory<ZEP_NWFileDownload::CPacketFileDownloadCreateReply> m_cFactoryFileDownloadCreateReply; // 57
    TPacketFactory<ZEP_NWFileDownload::CPacketFileDownloadReleaseReply> m_cFactoryFileDownloadReleaseReply; // 60
    TPacketFactory<ZEP_NWEventNotice::CPacketEventSubscribeReply> m_cFactoryEventSubscribeReply; // 69
    TPacketFactory<ZEP_NWEventNotice::CPacketEventUnsubscribeReply> m_cFactoryEventUnsubscribeReply; // 71
    // Both the notice and its reply have a factory, so the registry can decode this exchange in
    // either direction, unlike the subscribe exchange, where only the replies are listed.
    TPacketFactory<ZEP_NWEventNotice::CPacketEventNotice> m_cFactoryEventNotice; // 72
    TPacketFactory<ZEP_NWEventNotice::CPacketEventNoticeReply> m_cFactoryEventNoticeReply; // 73
    TPacketFactory<ZEP_NWEventNotice::CPacketEventSubscribeExReply> m_cFactoryEventSubscribeExReply; // 272
    // The heartbeat ids are the event ids plus 6: 69, 71, 72 and 73 become 75, 77, 78 and 79. The
    // extended event reply 272 has no heartbeat counterpart.
    TPacketFactory<ZEP_NWHeartBeat::CPacketHeartBeatSubscribeReply> m_cFactoryHeartBeatSubscribeReply; // 75
    TPacketFactory<ZEP_NWHeartBeat::CPacketHeartBeatUnsubscribeReply> m_cFactoryHeartBeatUnsubscribeReply; // 77
    TPacketFactory<ZEP_NWHeartBeat::CPacketHeartBeatNotice> m_cFactoryHeartBeatNotice; // 78
    TPacketFactory<ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply> m_cFactoryHeartBeatNoticeReply; // 79
    // This and the next line are the two device-registration types, a request and its answer. Both
    // directions are listed, so the class serves the side that accepts a device as well as the
    // side that gets the answer.
    TPacketFactory<ZEP_NWDeviceRegister::CPacketDeviceRegister> m_cFactoryDeviceRegister; // 80
    TPacketFactory<ZEP_NWDeviceRegister::CPacketDeviceRegisterReply> m_cFactoryDeviceRegisterReply; // 81
    TPacketFactory<ZEP_CmdPacket::CPacketEditionCheckReply> m_cFactoryEditionCheckReply; // 117
    // For history streams only replies are listed, on the odd ids from 125 to 135. The real-time
    // and voice streams further down list requests as well.
    TPacketFactory<ZEP_StreamPacket::CPacketHistoryStreamCreateReply> m_cFactoryHistoryStreamCreateReply; // 125
    TPacketFactory<ZEP_StreamPacket::CPacketHistoryStreamDestroyReply> m_cFactoryHistoryStreamDestroyReply; // 127
    TPacketFactory<ZEP_StreamPacket::CPacketHistoryStreamPosReply> m_cFactoryHistoryStreamPosReply; // 129
    TPacketFactory<ZEP_StreamPacket::CPacketHistoryStreamCtlReply> m_cFactoryHistoryStreamCtlReply; // 131
    TPacketFactory<ZEP_StreamPacket::CPacketHistoryStreamInsertReply> m_cFactoryHistoryStreamInsertReply; // 133
    TPacketFactory<ZEP_StreamPacket::CPacketHistoryStreamRemoveReply> m_cFactoryHistoryStreamRemoveReply; // 135
    // Four operations with request and reply take eight ids in a row, 136 to 143. Wherever this
    // list holds both halves of an exchange, the reply's id is the request's plus 1, as 136 and
    // 137 here.
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamCreateRequest> m_cFactoryRealStreamCreateRequest; // 136
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamCreateReply> m_cFactoryRealStreamCreateReply; // 137
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamStartRequest> m_cFactoryRealStreamStartRequest; // 138
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamStartReply> m_cFactoryRealStreamStartReply; // 139
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamStopRequest> m_cFactoryRealStreamStopRequest; // 140
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamStopReply> m_cFactoryRealStreamStopReply; // 141
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamDestroyRequest> m_cFactoryRealStreamDestroyRequest; // 142
    TPacketFactory<ZEP_NWRealStream::CPacketRealStreamDestroyReply> m_cFactoryRealStreamDestroyReply; // 143
    // Same layout as the real-time stream block, 12 higher: create 136 becomes 148, start 138
    // becomes 150, stop 140 becomes 152 and destroy 142 becomes 154.
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamCreateRequest> m_cFactoryVoiceStreamCreateRequest; // 148
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamCreateReply> m_cFactoryVoiceStreamCreateReply; // 149
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamStartRequest> m_cFactoryVoiceStreamStartRequest; // 150
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamStartReply> m_cFactoryVoiceStreamStartReply; // 151
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamStopRequest> m_cFactoryVoiceStreamStopRequest; // 152
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamStopReply> m_cFactoryVoiceStreamStopReply; // 153
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamDestroyRequest> m_cFactoryVoiceStreamDestroyRequest; // 154
    TPacketFactory<ZEP_StreamPacket::CPacketVoiceStreamDestroyReply> m_cFactoryVoiceStreamDestroyReply; // 155
    // Here the request has the odd id and the reply the even one, 173 and 174, while the stream
    // blocks have it the other way round. Whether an id is odd or even therefore doesn't tell a
    // request from a reply.
    TPacketFactory<ZEP_CmdPacket::CDeleteUserForceDefine> m_cFactoryDeleteUserForceDefine; // 173
    TPacketFactory<ZEP_CmdPacket::CDeleteUserForceReplyDefine> m_cFactoryDeleteUserForceReplyDefine; // 174
    TPacketFactory<ZEP_NWRemoteCommand::CPacketSetScreenSplitModeReply> m_cFactorySetScreenSplitModeReply; // 190
    TPacketFactory<ZEP_NWRemoteCommand::CPacketRemoteSetImageChromaDefaultReply> m_cFactoryRemoteSetImageChromaDefaultReply; // 192
    // The three panel exchanges also start on odd ids: requests 193, 195 and 197, replies 194, 196
    // and 198.
    TPacketFactory<ZEP_NWRemoteCommand::CPacketPanelGetStatusRequest> m_cFactoryPanelGetStatusRequest; // 193
    TPacketFactory<ZEP_NWRemoteCommand::CPacketPanelGetStatusReply> m_cFactoryPanelGetStatusReply; // 194
    TPacketFactory<ZEP_NWRemoteCommand::CPacketPanelSetStatusRequest> m_cFactoryPanelSetStatusRequest; // 195
    TPacketFactory<ZEP_NWRemoteCommand::CPacketPanelSetStatusReply> m_cFactoryPanelSetStatusReply; // 196
    TPacketFactory<ZEP_NWRemoteCommand::CPacketPanelControlRequest> m_cFactoryPanelControlRequest; // 197
    TPacketFactory<ZEP_NWRemoteCommand::CPacketPanelControlReply> m_cFactoryPanelControlReply; // 198
    // From here to the end of the factories, ids 261 to 270, no type has a process member below.
    // The registry can build these ten packets, but it has no process of its own to dispatch them
    // to.
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnect> m_cFactoryRemoteDesktopStreamConnect; // 261
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnectReply> m_cFactoryRemoteDesktopStreamConnectReply; // 262
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnect> m_cFactoryRemoteDesktopStreamDisconnect; // 263
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnectReply> m_cFactoryRemoteDesktopStreamDisconnectReply; // 264
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperate> m_cFactoryRemoteDesktopStreamOperate; // 265
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperateReply> m_cFactoryRemoteDesktopStreamOperateReply; // 266
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStart> m_cFactoryRemoteDesktopStreamStart; // 267
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStartReply> m_cFactoryRemoteDesktopStreamStartReply; // 268
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStop> m_cFactoryRemoteDesktopStreamStop; // 269
    TPacketFactory<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStopReply> m_cFactoryRemoteDesktopStreamStopReply; // 270

    // Processes, in the order of registration.
    ZEP_CmdPacket::CPacketSetCfgReplyProcess m_cSetCfgReplyProcess; // 13
    // There is one process object per type for the whole endpoint, not one per session. Several
    // receive threads may reach it through the processor, so any state kept in a process class
    // would be shared between sessions and would need its own protection.
    ZEP_CmdPacket::CPacketGetCfgReplyProcess m_cGetCfgReplyProcess; // 15
    ZEP_CmdPacket::CPacketTransparentDataReplyProcess m_cTransparentDataReplyProcess; // 260
    ZEP_NWRemoteCommand::CPacketRemoteImageCaptureReplyProcess m_cRemoteImageCaptureReplyProcess; // 93
    ZEP_NWRemoteCommand::CPacketRemoteFileLockReplyProcess m_cRemoteFileLockReplyProcess; // 95
    ZEP_NWRemoteCommand::CPacketRemoteRecordControlReplyProcess m_cRemoteRecordControlReplyProcess; // 97
    ZEP_NWRemoteCommand::CPacketRemoteAlarmoutControlReplyProcess m_cRemoteAlarmoutControlReplyProcess; // 99
    ZEP_NWRemoteCommand::CPacketRemoteAlarmoutStateGetReplyProcess m_cRemoteAlarmoutStateGetReplyProcess; // 101
    ZEP_NWRemoteCommand::CPacketRemoteAlarminStateGetReplyProcess m_cRemoteAlarminStateGetReplyProcess; // 200
    ZEP_NWRemoteCommand::CPacketRemoteAlarmClearReplyProcess m_cRemoteAlarmClearReplyProcess; // 103
    ZEP_NWRemoteCommand::CPacketRemoteRebootReplyProcess m_cRemoteRebootReplyProcess; // 105
    ZEP_NWRemoteCommand::CPacketRemoteForceIFrameReplyProcess m_cRemoteForceIFrameReplyProcess; // 107
    ZEP_NWRemoteCommand::CPacketPtzControlReplyProcess m_cPtzControlReplyProcess; // 109
    ZEP_NWRemoteCommand::CPacketDataExistCheckReplyProcess m_cDataExistCheckReplyProcess; // 111
    // The class name drops the word Remote that the factory's packet class has; the two belong
    // together by type id 113. The same goes for the next line and 115.
    ZEP_NWRemoteCommand::CPacketDiskGroupManageReplyProcess m_cDiskGroupManageReplyProcess; // 113
    ZEP_NWRemoteCommand::CPacketGetDataSizeReplyProcess m_cGetDataSizeReplyProcess; // 115
    ZEP_CmdPacket::CPacketLoginReplyProcess m_cLoginReplyProcess; // 25
    ZEP_CmdPacket::CPacketLoginGetFlagReplyProcess m_cLoginGetFlagReplyProcess; // 27
    ZEP_CmdPacket::CPacketLogoutReplyProcess m_cLogoutReplyProcess; // 29
    ZEP_NWHistoryQuery::CPacketHistoryQueryCreateReplyProcess m_cHistoryQueryCreateReplyProcess; // 31
    // RSFile here answers to RecordSetFile in the factory list; 258 is what links the two.
    ZEP_NWHistoryQuery::CPacketHistoryQueryCreateRSFileReplyProcess m_cHistoryQueryCreateRSFileReplyProcess; // 258
    ZEP_NWHistoryQuery::CPacketHistoryQueryReleaseReplyProcess m_cHistoryQueryReleaseReplyProcess; // 34
    ZEP_NWHistoryQuery::CPacketHistoryQueryNextReplyProcess m_cHistoryQueryNextReplyProcess; // 36
    ZEP_NWFileQuery::CPacketFileQueryCreateReplyProcess m_cFileQueryCreateReplyProcess; // 38
    ZEP_NWFileQuery::CPacketFileQueryReleaseReplyProcess m_cFileQueryReleaseReplyProcess; // 41
    ZEP_NWFileQuery::CPacketFileQueryNextReplyProcess m_cFileQueryNextReplyProcess; // 43
    ZEP_NWLogQuery::CPacketLogQueryCreateReplyProcess m_cLogQueryCreateReplyProcess; // 45
    ZEP_NWLogQuery::CPacketLogQueryReleaseReplyProcess m_cLogQueryReleaseReplyProcess; // 48
    ZEP_NWLogQuery::CPacketLogQueryNextReplyProcess m_cLogQueryNextReplyProcess; // 50
    ZEP_NWFileUpload::CPacketFileUploadCreateReplyProcess m_cFileUploadCreateReplyProcess; // 52
    ZEP_NWFileUpload::CPacketFileUploadReleaseReplyProcess m_cFileUploadReleaseReplyProcess; // 55
    ZEP_NWFileDownload::CPacketFileDownloadCreateReplyProcess m_cFileDownloadCreateReplyProcess; // 57
    ZEP_NWFileDownload::CPacketFileDownloadReleaseReplyProcess m_cFileDownloadReleaseReplyProcess; // 60
    ZEP_NWEventNotice::CPacketEventSubscribeReplyProcess m_cEventSubscribeReplyProcess; // 69
    ZEP_NWEventNotice::CPacketEventUnsubscribeReplyProcess m_cEventUnsubscribeReplyProcess; // 71
    // The reply, 73, comes before the notice, 72, the reverse of the factory list. The order of
    // one list can't be used to index the other.
    ZEP_NWEventNotice::CPacketEventNoticeReplyProcess m_cEventNoticeReplyProcess; // 73
    ZEP_NWEventNotice::CPacketEventNoticeProcess m_cEventNoticeProcess; // 72
    ZEP_NWEventNotice::CPacketEventSubscribeExReplyProcess m_cEventSubscribeExReplyProcess; // 272
    ZEP_NWHeartBeat::CPacketHeartBeatSubscribeReplyProcess m_cHeartBeatSubscribeReplyProcess; // 75
    ZEP_NWHeartBeat::CPacketHeartBeatUnsubscribeReplyProcess m_cHeartBeatUnsubscribeReplyProcess; // 77
    // Again the reverse of the factory list: 79 is followed by 78.
    ZEP_NWHeartBeat::CPacketHeartBeatNoticeReplyProcess m_cHeartBeatNoticeReplyProcess; // 79
    ZEP_NWHeartBeat::CPacketHeartBeatNoticeProcess m_cHeartBeatNoticeProcess; // 78
    // The two registration processes, for 80 and 81, pair with the two registration factories; a
    // type narrowed out of one list has to be narrowed out of the other too.
    ZEP_NWDeviceRegister::CPacketDeviceRegisterProcess m_cDeviceRegisterProcess; // 80
    ZEP_NWDeviceRegister::CPacketDeviceRegisterReplyProcess m_cDeviceRegisterReplyProcess; // 81
    ZEP_CmdPacket::CPacketEditionCheckReplyProcess m_cEditionCheckReplyProcess; // 117
    ZEP_StreamPacket::CPacketHistoryStreamCreateReplyProcess m_cHistoryStreamCreateReplyProcess; // 125
    ZEP_StreamPacket::CPacketHistoryStreamDestroyReplyProcess m_cHistoryStreamDestroyReplyProcess; // 127
    ZEP_StreamPacket::CPacketHistoryStreamPosReplyProcess m_cHistoryStreamPosReplyProcess; // 129
    ZEP_StreamPacket::CPacketHistoryStreamCtlReplyProcess m_cHistoryStreamCtlReplyProcess; // 131
    ZEP_StreamPacket::CPacketHistoryStreamInsertReplyProcess m_cHistoryStreamInsertReplyProcess; // 133
    ZEP_StreamPacket::CPacketHistoryStreamRemoveReplyProcess m_cHistoryStreamRemoveReplyProcess; // 135
    // The process classes of the real-time and voice streams lack the CPacket prefix that their
    // packet classes carry, so a search by name should leave it out.
    ZEP_NWRealStream::CRealStreamCreateRequestProcess m_cRealStreamCreateRequestProcess; // 136
    ZEP_NWRealStream::CRealStreamCreateReplyProcess m_cRealStreamCreateReplyProcess; // 137
    ZEP_NWRealStream::CRealStreamStartRequestProcess m_cRealStreamStartRequestProcess; // 138
    ZEP_NWRealStream::CRealStreamStartReplyProcess m_cRealStreamStartReplyProcess; // 139
    ZEP_NWRealStream::CRealStreamStopRequestProcess m_cRealStreamStopRequestProcess; // 140
    ZEP_NWRealStream::CRealStreamStopReplyProcess m_cRealStreamStopReplyProcess; // 141
    ZEP_NWRealStream::CRealStreamDestroyRequestProcess m_cRealStreamDestroyRequestProcess; // 142
    ZEP_NWRealStream::CRealStreamDestroyReplyProcess m_cRealStreamDestroyReplyProcess; // 143
    ZEP_StreamPacket::CVoiceStreamCreateRequestProcess m_cVoiceStreamCreateRequestProcess; // 148
    ZEP_StreamPacket::CVoiceStreamCreateReplyProcess m_cVoiceStreamCreateReplyProcess; // 149
    ZEP_StreamPacket::CVoiceStreamStartRequestProcess m_cVoiceStreamStartRequestProcess; // 150
    ZEP_StreamPacket::CVoiceStreamStartReplyProcess m_cVoiceStreamStartReplyProcess; // 151
    ZEP_StreamPacket::CVoiceStreamStopRequestProcess m_cVoiceStreamStopRequestProcess; // 152
    ZEP_StreamPacket::CVoiceStreamStopReplyProcess m_cVoiceStreamStopReplyProcess; // 153
    ZEP_StreamPacket::CVoiceStreamDestroyRequestProcess m_cVoiceStreamDestroyRequestProcess; // 154
    ZEP_StreamPacket::CVoiceStreamDestroyReplyProcess m_cVoiceStreamDestroyReplyProcess; // 155
    // The packet classes for 173 and 174 end in Define and lack the CPacket prefix, while their
    // processes have the prefix and no Define. Match them by id.
    ZEP_CmdPacket::CPacketDeleteUserForceProcess m_cDeleteUserForceProcess; // 173
    ZEP_CmdPacket::CPacketDeleteUserForceReplyProcess m_cDeleteUserForceReplyProcess; // 174
    ZEP_NWRemoteCommand::CPacketSetScreenSplitModeReplyProcess m_cSetScreenSplitModeReplyProcess; // 190
    ZEP_NWRemoteCommand::CPacketRemoteSetImageChromaDefaultReplyProcess m_cRemoteSetImageChromaDefaultReplyProcess; // 192
    ZEP_NWRemoteCommand::CPacketPanelGetStatusRequestProcess m_cPanelGetStatusRequestProcess; // 193
    ZEP_NWRemoteCommand::CPacketPanelGetStatusReplyProcess m_cPanelGetStatusReplyProcess; // 194
    ZEP_NWRemoteCommand::CPacketPanelSetStatusRequestProcess m_cPanelSetStatusRequestProcess; // 195
    ZEP_NWRemoteCommand::CPacketPanelSetStatusReplyProcess m_cPanelSetStatusReplyProcess; // 196
    ZEP_NWRemoteCommand::CPacketPanelControlRequestProcess m_cPanelControlRequestProcess; // 197
    // The last member declared is the first destroyed. A process added after it needs its step in
    // the process walk, a higher kProcessCount and, so that its packet can be built at all, a
    // factory of the same type id.
    ZEP_NWRemoteCommand::CPacketPanelControlReplyProcess m_cPanelControlReplyProcess; // 198
};

} // namespace ZEP_NWCommunicationEngine
