/*
 * Ties each packet type id of the command protocol to the factory that creates the packet and, for
 * most ids, to the process that handles it. The factories and processes are members of the proxy,
 * and two visitor templates list them as id and pointer pairs. Initialize walks both lists to fill
 * the assemble and the processor, and Destroy walks the same lists to empty them. Serves filters
 * each walk by the proxy's kind. Callers fetch the two filled tables through the getters and use
 * them to decode and dispatch packets.
 */
#include "packetproxy.h"

namespace ZEP_NWCommunicationEngine {

// Only the kind is stored here. The constructor registers nothing, so Initialize has to run before
// the tables can serve an id.
CPacketProxy::CPacketProxy(ePacketProxyKind kind) : m_eKind(kind)
{
}

// The tables mark their slots free as they are destroyed (processor first, then
// the assemble); nothing is unregistered here.
CPacketProxy::~CPacketProxy()
{
}

// Processes go in before factories, so an id that has both can already be handled by the time its
// packet can be created. The result is 0 even if an entry was refused; CPacketProcessor::Register
// reports such a refusal itself through KST_FAILED.
uint32_t CPacketProxy::Initialize()
{
    RegisterPacketProcess();
    RegisterPacketFactory();
    return 0;
}

// The reverse of Initialize: the factories go first, so packets can no longer be created for an id
// by the time its process is taken away.
uint32_t CPacketProxy::Destroy()
{
    UnRegisterPacketFactory();
    UnRegisterPacketProcess();
    return 0;
}

// Hands out the address of a member, not a copy. The proxy keeps ownership and has to outlive
// whoever holds the pointer, for example a CPacketRender that was given it through
// SetFactoryAssemble.
uint32_t CPacketProxy::GetFactoryAssemble(CPacketFactoryAssemble** assemble)
{
    if (assemble == nullptr)
        return 1;
    *assemble = &m_cFactoryAssemble;
    return 0;
}

// The same ownership rule as for the assemble: the pointer is good only as long as the proxy
// lives.
uint32_t CPacketProxy::GetPacketProcessor(CPacketProcessor** processor)
{
    if (processor == nullptr)
        return 1;
    *processor = &m_cPacketProcessor;
    return 0;
}

// With empty tables and no repeated id, the n-th id of each order sits in slot n-1;
// lookups scan in this order. Single results are not looked at: 164 pairs cannot
// fill two tables of 512.
template <class TVisit>
void CPacketProxy::VisitFactories(TVisit&& visit)
{
    // The order is not numeric: 260 stands between 15 and 93, and 200 between 101 and 103. Since
    // the position decides the slot, inserting a pair moves all later ones; append a new pair to
    // leave the existing slots as they are.
    visit(13, &m_cFactorySetCfgReply);
    visit(15, &m_cFactoryGetCfgReply);
    visit(260, &m_cFactoryTransparentDataReply);
    visit(93, &m_cFactoryRemoteImageCaptureReply);
    visit(95, &m_cFactoryRemoteFileLockReply);
    visit(97, &m_cFactoryRemoteRecordControlReply);
    visit(99, &m_cFactoryRemoteAlarmoutControlReply);
    visit(101, &m_cFactoryRemoteAlarmoutStateGetReply);
    visit(200, &m_cFactoryRemoteAlarminStateGetReply);
    visit(103, &m_cFactoryRemoteAlarmClearReply);
    visit(105, &m_cFactoryRemoteRebootReply);
    visit(107, &m_cFactoryRemoteForceIFrameReply);
    visit(109, &m_cFactoryPtzControlReply);
    visit(111, &m_cFactoryDataExistCheckReply);
    visit(113, &m_cFactoryRemoteDiskGroupManageReply);
    visit(115, &m_cFactoryRemoteGetDataSizeReply);
    // An example of the whole path: a document whose Command ID is "25" makes the decoder call
    // Create(25), which leads to this factory. The processor is then asked for 25 and finds
    // m_cLoginReplyProcess, listed under the same id in VisitProcesses. The two lists have to
    // agree on the id for this to work.
    visit(25, &m_cFactoryLoginReply);
    visit(27, &m_cFactoryLoginGetFlagReply);
    visit(29, &m_cFactoryLogoutReply);
    visit(31, &m_cFactoryHistoryQueryCreateReply);
    visit(258, &m_cFactoryHistoryQueryCreateRecordSetFileReply);
    visit(34, &m_cFactoryHistoryQueryReleaseReply);
    visit(36, &m_cFactoryHistoryQueryNextReply);
    visit(38, &m_cFactoryFileQueryCreateReply);
    visit(41, &m_cFactoryFileQueryReleaseReply);
    visit(43, &m_cFactoryFileQueryNextReply);
    visit(45, &m_cFactoryLogQueryCreateReply);
    visit(48, &m_cFactoryLogQueryReleaseReply);
    visit(50, &m_cFactoryLogQueryNextReply);
    visit(52, &m_cFactoryFileUploadCreateReply);
    visit(55, &m_cFactoryFileUploadReleaseReply);
    visit(57, &m_cFactoryFileDownloadCreateReply);
    visit(60, &m_cFactoryFileDownloadReleaseReply);
    visit(69, &m_cFactoryEventSubscribeReply);
    visit(71, &m_cFactoryEventUnsubscribeReply);
    // 72 is the 36th pair and so lands in slot 35, with 73 after it in slot 36. In the process
    // list the two slots are swapped, so a slot number from one table must not be used in the
    // other.
    visit(72, &m_cFactoryEventNotice);
    visit(73, &m_cFactoryEventNoticeReply);
    visit(272, &m_cFactoryEventSubscribeExReply);
    visit(75, &m_cFactoryHeartBeatSubscribeReply);
    visit(77, &m_cFactoryHeartBeatUnsubscribeReply);
    visit(78, &m_cFactoryHeartBeatNotice);
    visit(79, &m_cFactoryHeartBeatNoticeReply);
    // 80 and 81 are the only pairs that a device registration proxy takes from this list. There
    // they fill slots 0 and 1 instead of 42 and 43.
    visit(80, &m_cFactoryDeviceRegister);
    visit(81, &m_cFactoryDeviceRegisterReply);
    visit(117, &m_cFactoryEditionCheckReply);
    visit(125, &m_cFactoryHistoryStreamCreateReply);
    visit(127, &m_cFactoryHistoryStreamDestroyReply);
    visit(129, &m_cFactoryHistoryStreamPosReply);
    visit(131, &m_cFactoryHistoryStreamCtlReply);
    visit(133, &m_cFactoryHistoryStreamInsertReply);
    visit(135, &m_cFactoryHistoryStreamRemoveReply);
    // From here to 155 both halves of each exchange are listed, the request under the even id and
    // its reply under the next odd one.
    visit(136, &m_cFactoryRealStreamCreateRequest);
    visit(137, &m_cFactoryRealStreamCreateReply);
    visit(138, &m_cFactoryRealStreamStartRequest);
    visit(139, &m_cFactoryRealStreamStartReply);
    visit(140, &m_cFactoryRealStreamStopRequest);
    visit(141, &m_cFactoryRealStreamStopReply);
    visit(142, &m_cFactoryRealStreamDestroyRequest);
    visit(143, &m_cFactoryRealStreamDestroyReply);
    visit(148, &m_cFactoryVoiceStreamCreateRequest);
    visit(149, &m_cFactoryVoiceStreamCreateReply);
    visit(150, &m_cFactoryVoiceStreamStartRequest);
    visit(151, &m_cFactoryVoiceStreamStartReply);
    visit(152, &m_cFactoryVoiceStreamStopRequest);
    visit(153, &m_cFactoryVoiceStreamStopReply);
    visit(154, &m_cFactoryVoiceStreamDestroyRequest);
    visit(155, &m_cFactoryVoiceStreamDestroyReply);
    visit(173, &m_cFactoryDeleteUserForceDefine);
    visit(174, &m_cFactoryDeleteUserForceReplyDefine);
    visit(190, &m_cFactorySetScreenSplitModeReply);
    visit(192, &m_cFactoryRemoteSetImageChromaDefaultReply);
    visit(193, &m_cFactoryPanelGetStatusRequest);
    visit(194, &m_cFactoryPanelGetStatusReply);
    visit(195, &m_cFactoryPanelSetStatusRequest);
    visit(196, &m_cFactoryPanelSetStatusReply);
    visit(197, &m_cFactoryPanelControlRequest);
    visit(198, &m_cFactoryPanelControlReply);
    // The ten ids from 261 to 270 exist only in this list. Their packets can be created, but
    // CPacketProcessor::Process finds no handler for them and returns 1. They are the whole
    // difference between the 87 factories and the 77 processes.
    visit(261, &m_cFactoryRemoteDesktopStreamConnect);
    visit(262, &m_cFactoryRemoteDesktopStreamConnectReply);
    visit(263, &m_cFactoryRemoteDesktopStreamDisconnect);
    visit(264, &m_cFactoryRemoteDesktopStreamDisconnectReply);
    visit(265, &m_cFactoryRemoteDesktopStreamOperate);
    visit(266, &m_cFactoryRemoteDesktopStreamOperateReply);
    visit(267, &m_cFactoryRemoteDesktopStreamStart);
    visit(268, &m_cFactoryRemoteDesktopStreamStartReply);
    visit(269, &m_cFactoryRemoteDesktopStreamStop);
    visit(270, &m_cFactoryRemoteDesktopStreamStopReply);
}

// The same order as the factories except that the processes of the replies 73 and
// 79 come before those of the notices 72 and 78, and the remote-desktop packets
// have no process.
template <class TVisit>
void CPacketProxy::VisitProcesses(TVisit&& visit)
{
    visit(13, &m_cSetCfgReplyProcess);
    visit(15, &m_cGetCfgReplyProcess);
    visit(260, &m_cTransparentDataReplyProcess);
    visit(93, &m_cRemoteImageCaptureReplyProcess);
    visit(95, &m_cRemoteFileLockReplyProcess);
    visit(97, &m_cRemoteRecordControlReplyProcess);
    visit(99, &m_cRemoteAlarmoutControlReplyProcess);
    visit(101, &m_cRemoteAlarmoutStateGetReplyProcess);
    visit(200, &m_cRemoteAlarminStateGetReplyProcess);
    visit(103, &m_cRemoteAlarmClearReplyProcess);
    visit(105, &m_cRemoteRebootReplyProcess);
    visit(107, &m_cRemoteForceIFrameReplyProcess);
    visit(109, &m_cPtzControlReplyProcess);
    visit(111, &m_cDataExistCheckReplyProcess);
    visit(113, &m_cDiskGroupManageReplyProcess);
    visit(115, &m_cGetDataSizeReplyProcess);
    visit(25, &m_cLoginReplyProcess);
    visit(27, &m_cLoginGetFlagReplyProcess);
    visit(29, &m_cLogoutReplyProcess);
    visit(31, &m_cHistoryQueryCreateReplyProcess);
    visit(258, &m_cHistoryQueryCreateRSFileReplyProcess);
    visit(34, &m_cHistoryQueryReleaseReplyProcess);
    visit(36, &m_cHistoryQueryNextReplyProcess);
    visit(38, &m_cFileQueryCreateReplyProcess);
    visit(41, &m_cFileQueryReleaseReplyProcess);
    visit(43, &m_cFileQueryNextReplyProcess);
    visit(45, &m_cLogQueryCreateReplyProcess);
    visit(48, &m_cLogQueryReleaseReplyProcess);
    visit(50, &m_cLogQueryNextReplyProcess);
    visit(52, &m_cFileUploadCreateReplyProcess);
    visit(55, &m_cFileUploadReleaseReplyProcess);
    visit(57, &m_cFileDownloadCreateReplyProcess);
    visit(60, &m_cFileDownloadReleaseReplyProcess);
    visit(69, &m_cEventSubscribeReplyProcess);
    visit(71, &m_cEventUnsubscribeReplyProcess);
    // 73 takes slot 35 here and 72 slot 36. Dispatch goes by id, so the swap does not change which
    // process a packet reaches.
    visit(73, &m_cEventNoticeReplyProcess);
    visit(72, &m_cEventNoticeProcess);
    visit(272, &m_cEventSubscribeExReplyProcess);
    visit(75, &m_cHeartBeatSubscribeReplyProcess);
    visit(77, &m_cHeartBeatUnsubscribeReplyProcess);
    visit(79, &m_cHeartBeatNoticeReplyProcess);
    visit(78, &m_cHeartBeatNoticeProcess);
    visit(80, &m_cDeviceRegisterProcess);
    visit(81, &m_cDeviceRegisterReplyProcess);
    visit(117, &m_cEditionCheckReplyProcess);
    visit(125, &m_cHistoryStreamCreateReplyProcess);
    visit(127, &m_cHistoryStreamDestroyReplyProcess);
    visit(129, &m_cHistoryStreamPosReplyProcess);
    visit(131, &m_cHistoryStreamCtlReplyProcess);
    visit(133, &m_cHistoryStreamInsertReplyProcess);
    visit(135, &m_cHistoryStreamRemoveReplyProcess);
    visit(136, &m_cRealStreamCreateRequestProcess);
    visit(137, &m_cRealStreamCreateReplyProcess);
    visit(138, &m_cRealStreamStartRequestProcess);
    visit(139, &m_cRealStreamStartReplyProcess);
    visit(140, &m_cRealStreamStopRequestProcess);
    visit(141, &m_cRealStreamStopReplyProcess);
    visit(142, &m_cRealStreamDestroyRequestProcess);
    visit(143, &m_cRealStreamDestroyReplyProcess);
    visit(148, &m_cVoiceStreamCreateRequestProcess);
    visit(149, &m_cVoiceStreamCreateReplyProcess);
    visit(150, &m_cVoiceStreamStartRequestProcess);
    visit(151, &m_cVoiceStreamStartReplyProcess);
    visit(152, &m_cVoiceStreamStopRequestProcess);
    visit(153, &m_cVoiceStreamStopReplyProcess);
    visit(154, &m_cVoiceStreamDestroyRequestProcess);
    visit(155, &m_cVoiceStreamDestroyReplyProcess);
    visit(173, &m_cDeleteUserForceProcess);
    visit(174, &m_cDeleteUserForceReplyProcess);
    visit(190, &m_cSetScreenSplitModeReplyProcess);
    visit(192, &m_cRemoteSetImageChromaDefaultReplyProcess);
    visit(193, &m_cPanelGetStatusRequestProcess);
    visit(194, &m_cPanelGetStatusReplyProcess);
    visit(195, &m_cPanelSetStatusRequestProcess);
    visit(196, &m_cPanelSetStatusReplyProcess);
    visit(197, &m_cPanelControlRequestProcess);
    visit(198, &m_cPanelControlReplyProcess);
}

// Decides whether this proxy takes part in an id. A device registration proxy accepts 80 and 81
// alone, which makes two factories and two processes; any other kind accepts the full lists.
// Registering and unregistering both ask here, so they cover the same ids as long as the kind
// stays the same.
bool CPacketProxy::Serves(uint32_t typeId) const
{
    if (m_eKind == ePacketProxyDeviceRegister)
        return typeId == 80 || typeId == 81;
    return true;
}

void CPacketProxy::RegisterPacketProcess()
{
    // The lambda receives each process as its IPacketProcess base, which lets members of many
    // different classes share one table. The table ends up pointing at members of this very
    // object.
    VisitProcesses([this](uint32_t id, IPacketProcess* process) {
        if (Serves(id))
            m_cPacketProcessor.Register(id, process);
    });
}

void CPacketProxy::RegisterPacketFactory()
{
    VisitFactories([this](uint32_t id, CPacketFactoryAssemble::Factory* factory) {
        if (Serves(id))
            m_cFactoryAssemble.Register(id, factory);
    });
}

void CPacketProxy::UnRegisterPacketFactory()
{
    // Passes the same id and factory pointer as the registration did, so that the pair can be
    // matched.
    VisitFactories([this](uint32_t id, CPacketFactoryAssemble::Factory* factory) {
        if (Serves(id))
            m_cFactoryAssemble.UnRegister(id, factory);
    });
}

void CPacketProxy::UnRegisterPacketProcess()
{
    // CPacketProcessor::UnRegister searches for the id and the pointer together and traces the id
    // when the pair is absent, as on a Destroy without an Initialize before it.
    VisitProcesses([this](uint32_t id, IPacketProcess* process) {
        if (Serves(id))
            m_cPacketProcessor.UnRegister(id, process);
    });
}

} // namespace ZEP_NWCommunicationEngine
