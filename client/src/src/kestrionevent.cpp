// The event exports: subscription by mask to plain notices and to the extended
// channel, and unsubscription.
#include <cstddef>
#include <cstdint>

#include "client.h"
#include "eventpacketdefine.h"
#include "kestrion.h"
#include "kestrionexport.h"
#include "trace.h"

namespace {

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::ExportClient;
using ZEP_ApplicationLayer::ExportLibraryStarted;
using ZEP_ApplicationLayer::tagStreamLogSite;

// The device functions of plain notices and of the extended channel.
constexpr uint32_t kFunctionEventNotice = 15;
constexpr uint32_t kFunctionEventNoticeEx = CClient::kFunctionEventNoticeEx;

// The host's types are the client's own.
static_assert(sizeof(KestrionEventData) == sizeof(ZEP_ApplicationLayer::tagEventData), "event data pair");
static_assert(offsetof(KestrionEventData, length) == offsetof(ZEP_ApplicationLayer::tagEventData, dwLength),
              "event data pair");

// A lease on the client of a login handle whose device has plain events: 0; 18
// (logged); or the device-function check's 10 or 11 (not logged).
uint32_t EventClient(const tagStreamLogSite& site, uint32_t handle, CClientLease* client)
{
    *client = ExportClient(site, handle);
    if (*client == nullptr)
        return 18;
    return (*client)->GetUser()->VersionCheck(kFunctionEventNotice);
}

// The client operation for every set bit of the mask, from bit 0 up: 0, or 1 (logged) at
// the first that fails (the bits before it stay done).
template <class TOperation>
uint32_t EachBit(const tagStreamLogSite& site, uint32_t mask, TOperation operation)
{
    for (uint32_t index = 0; index < CClient::kEventCount; ++index) {
        if ((mask & (1u << index)) != 0 && operation(index) != 0) {
            KST_EXPORT_FAILED(site);
            return 1;
        }
    }
    return 0;
}

// One mask request (68 or 70) on the login's command connection: 0 with the device's
// "CmdReply", or 19 when it was not sent or not answered.
template <class TRequest, class TReply>
uint32_t MaskRequest(CClient* client, uint32_t mask, uint32_t* cmdReply)
{
    TRequest request;
    TReply reply;
    request.m_dwEventType = mask;
    if (client->GetCommandClient()->Call(&request, &reply) != 0)
        return 19;
    *cmdReply = reply.m_dwCmdReply;
    return 0;
}

} // namespace

extern "C" KESTRION_API uint32_t Kestrion_SubscribeEvent(uint32_t loginHandle, uint32_t eventMask,
                                                         KestrionEventCallback callback, uint32_t userData)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (!ExportLibraryStarted()) {
        KST_EXPORT_FAILED(site);
        return 2;
    }
    if (callback == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CClientLease client;
    const uint32_t found = EventClient(site, loginHandle, &client);
    if (found != 0)
        return found;
    if (EachBit(site, eventMask, [&](uint32_t index) { return client->EventSubscribe(index, callback, userData); }) !=
        0)
        return 1;
    uint32_t cmdReply = 0;
    if (MaskRequest<ZEP_NWEventNotice::CPacketEventSubscribe, ZEP_NWEventNotice::CPacketEventSubscribeReply>(
            client.get(), eventMask, &cmdReply) != 0) {
        KST_EXPORT_FAILED(site);
        return 19;
    }
    return cmdReply;
}

extern "C" KESTRION_API uint32_t Kestrion_UnSubscribeEvent(uint32_t loginHandle, uint32_t eventMask)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (!ExportLibraryStarted()) {
        KST_EXPORT_FAILED(site);
        return 2;
    }
    CClientLease client;
    const uint32_t found = EventClient(site, loginHandle, &client);
    if (found != 0)
        return found;
    if (EachBit(site, eventMask, [&](uint32_t index) { return client->EventUnsubscribe(index); }) != 0)
        return 1;
    uint32_t cmdReply = 0;
    if (MaskRequest<ZEP_NWEventNotice::CPacketEventUnsubscribe, ZEP_NWEventNotice::CPacketEventUnsubscribeReply>(
            client.get(), eventMask, &cmdReply) != 0) {
        KST_EXPORT_FAILED(site);
        return 19;
    }
    return cmdReply;
}

extern "C" KESTRION_API uint32_t Kestrion_SubscribeEventEx(uint32_t loginHandle, uint32_t eventMask,
                                                           KestrionEventExCallback callback, uint32_t userData)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (!ExportLibraryStarted()) {
        KST_EXPORT_FAILED(site);
        return 2;
    }
    if (callback == nullptr || eventMask == 0) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CClientLease client = ExportClient(site, loginHandle);
    if (client == nullptr)
        return 18;
    // A device without the channel sends its events as plain notices; its answer to
    // that subscription is the result.
    uint32_t result = 0;
    if (client->GetUser()->VersionCheck(kFunctionEventNoticeEx) != 0) {
        const uint32_t version = client->GetUser()->VersionCheck(kFunctionEventNotice);
        if (version != 0)
            return version;
        if (MaskRequest<ZEP_NWEventNotice::CPacketEventSubscribe, ZEP_NWEventNotice::CPacketEventSubscribeReply>(
                client.get(), eventMask, &result) != 0) {
            KST_EXPORT_FAILED(site);
            return 19;
        }
    }
    const uint32_t stored = client->EventSubscribeEx(
        eventMask, reinterpret_cast<ZEP_ApplicationLayer::EventExCallBackFunc>(callback), userData);
    if (stored != 0) {
        KST_EXPORT_FAILED(site);
        return stored;
    }
    if (result != 0)
        KST_EXPORT_FAILED(site);
    return result;
}
