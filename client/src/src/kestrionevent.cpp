// The event exports: subscription by mask to plain notices and to the extended
// channel, and unsubscription.
#include <cstddef>
#include <cstdint>

#include "client.h"
#include "clientmanager.h"
#include "eventpacketdefine.h"
#include "globalobject.h"
#include "kestrion.h"
#include "trace.h"

namespace {

using ZEP_ApplicationLayer::CClient;

// The device functions of plain notices and of the extended channel.
constexpr uint32_t kFunctionEventNotice = 15;
constexpr uint32_t kFunctionEventNoticeEx = CClient::kFunctionEventNoticeEx;

// The host's types are the client's own.
static_assert(sizeof(KestrionEventData) == sizeof(ZEP_ApplicationLayer::tagEventData), "event data pair");
static_assert(offsetof(KestrionEventData, length) == offsetof(ZEP_ApplicationLayer::tagEventData, dwLength),
              "event data pair");

bool Started()
{
    return GetGlobalObject().GetClientService().CheckStarted() == 0;
}

// The client of a login handle: 0, or 18 (logged) for a handle of 512 or more or a slot
// without a login.
uint32_t LoginClient(uint32_t handle, CClient** client)
{
    *client = nullptr;
    if (handle >= ZEP_ApplicationLayer::CClientManager::kClientCount ||
        GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(handle), client) != 0 ||
        *client == nullptr) {
        return 18;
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
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    if (callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    CClient* client = nullptr;
    if (LoginClient(loginHandle, &client) != 0) {
        KST_FAILED();
        return 18;
    }
    const uint32_t version = client->GetUser()->VersionCheck(kFunctionEventNotice);
    if (version != 0)
        return version;
    for (uint32_t index = 0; index < CClient::kEventCount; ++index) {
        if ((eventMask & (1u << index)) == 0)
            continue;
        if (client->EventSubscribe(index, callback, userData) != 0) {
            KST_FAILED();
            return 1;
        }
    }
    uint32_t cmdReply = 0;
    if (MaskRequest<ZEP_NWEventNotice::CPacketEventSubscribe, ZEP_NWEventNotice::CPacketEventSubscribeReply>(
            client, eventMask, &cmdReply) != 0) {
        KST_FAILED();
        return 19;
    }
    return cmdReply;
}

extern "C" KESTRION_API uint32_t Kestrion_UnSubscribeEvent(uint32_t loginHandle, uint32_t eventMask)
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    CClient* client = nullptr;
    if (LoginClient(loginHandle, &client) != 0) {
        KST_FAILED();
        return 18;
    }
    const uint32_t version = client->GetUser()->VersionCheck(kFunctionEventNotice);
    if (version != 0)
        return version;
    for (uint32_t index = 0; index < CClient::kEventCount; ++index) {
        if ((eventMask & (1u << index)) == 0)
            continue;
        if (client->EventUnsubscribe(index) != 0) {
            KST_FAILED();
            return 1;
        }
    }
    uint32_t cmdReply = 0;
    if (MaskRequest<ZEP_NWEventNotice::CPacketEventUnsubscribe, ZEP_NWEventNotice::CPacketEventUnsubscribeReply>(
            client, eventMask, &cmdReply) != 0) {
        KST_FAILED();
        return 19;
    }
    return cmdReply;
}

extern "C" KESTRION_API uint32_t Kestrion_SubscribeEventEx(uint32_t loginHandle, uint32_t eventMask,
                                                           KestrionEventExCallback callback, uint32_t userData)
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    if (callback == nullptr || eventMask == 0) {
        KST_FAILED();
        return 4;
    }
    CClient* client = nullptr;
    if (LoginClient(loginHandle, &client) != 0) {
        KST_FAILED();
        return 18;
    }
    // A device without the channel sends its events as plain notices; its answer to
    // that subscription is the result.
    uint32_t result = 0;
    if (client->GetUser()->VersionCheck(kFunctionEventNoticeEx) != 0) {
        const uint32_t version = client->GetUser()->VersionCheck(kFunctionEventNotice);
        if (version != 0)
            return version;
        if (MaskRequest<ZEP_NWEventNotice::CPacketEventSubscribe, ZEP_NWEventNotice::CPacketEventSubscribeReply>(
                client, eventMask, &result) != 0) {
            KST_FAILED();
            return 19;
        }
    }
    const uint32_t stored = client->EventSubscribeEx(
        eventMask, reinterpret_cast<ZEP_ApplicationLayer::EventExCallBackFunc>(callback), userData);
    if (stored != 0) {
        KST_FAILED();
        return stored;
    }
    if (result != 0)
        KST_FAILED();
    return result;
}
