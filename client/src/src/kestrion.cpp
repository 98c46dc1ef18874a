// The library's C exports.
#include "kestrion.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "attributeproxy.h"
#include "deleteuserforceprocess.h"
#include "deviceprobe.h"
#include "globalobject.h"
#include "kestrionservice.h"
#include "realstreamoperation.h"
#include "remotedesktopoperation.h"
#include "stringtolattice.h"
#include "trace.h"

// Works before Kestrion_Start and after Kestrion_Stop: it uses nothing but the log.
extern "C" KESTRION_API uint32_t Kestrion_StringToLattice(const char* text, const KestrionLogFont* font,
                                                          uint8_t* lattice, uint32_t* size, uint32_t* width,
                                                          uint32_t* height)
{
    if (text == nullptr || font == nullptr || lattice == nullptr || size == nullptr) {
        KST_FAILED();
        return 4;
    }
    ZEP_System::CStringToLattice converter;
    converter.SetBitLattice(1);
    uint32_t result = converter.ChangeLattice(text, font, lattice, size);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    if (width != nullptr && height != nullptr)
        converter.GetDimension(width, height);
    return 0;
}

// ---- library start and stop ------------------------------------------------------------

namespace {
// Start and stop of the library never overlap.
std::mutex g_startStopLock;
} // namespace

extern "C" KESTRION_API uint32_t Kestrion_Start(void)
{
    using ZEP_ApplicationLayer::CCorvaneService;
    std::unique_lock<std::mutex> serial(g_startStopLock, std::defer_lock);
    if (ZEP_ApplicationLayer::IsInHostCallback()) {
        // A stop in progress may be waiting for this very thread.
        if (!serial.try_lock()) {
            KST_FAILED();
            return 1;
        }
    } else {
        serial.lock();
    }
    CZEP_GlobalObject& global = GetGlobalObject();
    CCorvaneService& service = global.GetClientService();
    if (service.CheckStarted() == 0) {
        KST_FAILED();
        return 13;
    }
    if (service.Start() != 0) {
        KST_FAILED();
        return 1;
    }
    if (global.GetFunctionManager().SetDefault() == 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_Stop(void)
{
    CZEP_GlobalObject& global = GetGlobalObject();
    if (global.GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    if (ZEP_ApplicationLayer::IsInHostCallback()) {
        // The stop would wait for the thread it runs on.
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::mutex> serial(g_startStopLock);
    if (global.GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    if (global.GetClientService().Stop() != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// ---- exports (they work whether or not the library is started) ----------------------

extern "C" KESTRION_API uint32_t Kestrion_GetAttribute(uint32_t index, uint32_t* value)
{
    if (index < 1 || index > 4) {
        KST_TRACE_U32(index);
        return 4;
    }
    if (value == nullptr) {
        KST_FAILED();
        return 4;
    }
    return ZEP_Attribute::GetAttributeProxy().Get(index, value);
}

extern "C" KESTRION_API uint32_t Kestrion_SetAttribute(uint32_t index, uint32_t value)
{
    if (index < 1 || index > 4) {
        KST_TRACE_U32(index);
        return 4;
    }
    return ZEP_Attribute::GetAttributeProxy().Set(index, value);
}

// ---- device reachability, version probe, forced user deletion ---------------------------

extern "C" KESTRION_API uint32_t Kestrion_DeviceIsOnline(const char* address, uint32_t port, uint32_t timeout)
{
    if (GetGlobalObject().GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    if (address == nullptr || address[0] == '\0' || port == 0 || port > 0xFFFF) {
        KST_FAILED();
        return 4;
    }
    if (timeout < 100) {
        if (ZEP_Attribute::GetAttributeProxy().Get(ZEP_Attribute::eAttributeConnectTimeout, &timeout) != 0) {
            KST_FAILED();
            return 1;
        }
    }
    if (ZEP_ApplicationLayer::CDeviceProbe::CheckOnline(address, static_cast<uint16_t>(port), timeout) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// Works whether or not the library is started.
extern "C" KESTRION_API uint32_t Kestrion_GetSDKVersion(const char* address, uint32_t port, uint32_t timeout,
                                                        uint32_t* version)
{
    if (address == nullptr || version == nullptr || port > 0xFFFF) {
        KST_FAILED();
        return 4;
    }
    uint32_t result =
        ZEP_ApplicationLayer::CDeviceProbe::GetSDKVersion(address, static_cast<uint16_t>(port), timeout, version);
    if (result != 0)
        KST_FAILED();
    return result;
}

// ---- login and logout ----------------------------------------------------------------

namespace {

// 1 when the text ends inside its field.
bool HasTerminator(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

} // namespace

extern "C" KESTRION_API uint32_t Kestrion_UserLogin(uint32_t* handle, const KestrionLoginInfo* info)
{
    using namespace ZEP_ApplicationLayer;
    ZEP_System::Trace("****************Kestrion_UserLogin Begin\n");
    CZEP_GlobalObject& global = GetGlobalObject();
    if (global.GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    if (handle == nullptr || info == nullptr) {
        KST_FAILED();
        return 4;
    }
    if (!HasTerminator(info->address, sizeof info->address) || !HasTerminator(info->user, sizeof info->user) ||
        !HasTerminator(info->password, sizeof info->password)) {
        KST_FAILED();
        return 4;
    }
    CClientManager& manager = global.GetClientManager();
    uint32_t slot = 0;
    uint32_t result = manager.Create(&slot);
    if (result != 0)
        return result;
    CClient* client = nullptr;
    if (manager.Client(static_cast<int32_t>(slot), &client) != 0) {
        KST_FAILED();
        return 18;
    }
    if (client == nullptr) {
        manager.Destroy(static_cast<int32_t>(slot));
        return 18;
    }
    tagClientAddress address;
    std::memset(&address, 0, sizeof address);
    std::memcpy(address.szAddress, info->address, sizeof address.szAddress);
    address.dwCmdPort = info->port;
    client->SetAddress(&address);
    result = client->Start(slot);
    if (result != 0) {
        manager.Destroy(static_cast<int32_t>(slot));
        return result;
    }
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    if (client->GetCommandClient()->GetSession(&session) != 0 || session == nullptr) {
        KST_FAILED();
        client->Stop();
        manager.Destroy(static_cast<int32_t>(slot));
        return 18;
    }
    session->SetUserData(slot);
    result = client->GetUser()->Login(session, info->user, info->password);
    if (result != 0) {
        KST_FAILED();
        client->Stop();
        manager.Destroy(static_cast<int32_t>(slot));
        return result;
    }
    *handle = slot;
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_UserLogout(uint32_t handle)
{
    using namespace ZEP_ApplicationLayer;
    CZEP_GlobalObject& global = GetGlobalObject();
    if (global.GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    if (handle == 0xFFFFFFFFu) {
        KST_FAILED();
        return 4;
    }
    if (IsInHostCallback()) {
        // The logout would wait for the thread it runs on.
        KST_FAILED();
        return 1;
    }
    CClientManager& manager = global.GetClientManager();
    CClient* client = nullptr;
    if (handle >= CClientManager::kClientCount || manager.Client(static_cast<int32_t>(handle), &client) != 0 ||
        client == nullptr) {
        KST_FAILED();
        return 18;
    }
    if (client->GetUser()->Logout() != 0)
        ZEP_System::Trace("Logout failed\n");
    if (client->Stop() != 0)
        ZEP_System::Trace("Client Stop failed\n");
    if (manager.Destroy(static_cast<int32_t>(handle)) != 0)
        ZEP_System::Trace("ClientManager Destroy failed\n");
    return 0;
}

// Does nothing, whether or not the library is started.
extern "C" KESTRION_API uint32_t Kestrion_DeviceForceReconnect(uint32_t loginHandle)
{
    (void)loginHandle;
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_DeleteUserForceCB(KestrionDeleteUserForceCallback callback,
                                                            uint32_t userData)
{
    if (GetGlobalObject().GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    if (callback == nullptr) {
        ZEP_System::Trace("Kestrion_DeleteUserForceCB cbDeleteUserForce is NULL\n");
        return 4;
    }
    if (ZEP_ApplicationLayer::GetDeleteUserForce().SetDeleteUserForce(callback, userData) != 0) {
        ZEP_System::Trace("SetDeleteUserForce Fialed\n");
        return 1;
    }
    return 0;
}

// ---- live streams and remote desktop ------------------------------------------------------

namespace {

using ZEP_ApplicationLayer::RealFrameCallBack;
using ZEP_ApplicationLayer::tagRealFrameInfo;

// The public frame record and parameters are the library's own records.
static_assert(sizeof(KestrionRealFrameInfo) == sizeof(tagRealFrameInfo), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, data) == offsetof(tagRealFrameInfo, pData), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, length) == offsetof(tagRealFrameInfo, dwLength), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, time) == offsetof(tagRealFrameInfo, awTime), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, frameType) == offsetof(tagRealFrameInfo, dwFrameType), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, flags) == offsetof(tagRealFrameInfo, adwFlags), "frame record");
static_assert(sizeof(KestrionRealStreamPara) == sizeof(ZEP_ApplicationLayer::tagRealStreamPara), "parameters");
static_assert(sizeof(KestrionRemoteDesktopPara) == sizeof(ZEP_ApplicationLayer::tagRemoteDesktopPara), "parameters");
static_assert(sizeof(KestrionRemoteDesktopMouse) == sizeof(ZEP_ApplicationLayer::tagRemoteDesktopMouse), "mouse");

constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

bool LibraryStarted()
{
    return GetGlobalObject().GetClientService().CheckStarted() == 0;
}

RealFrameCallBack AsFrameCallback(KestrionRealFrameCallback callback)
{
    return reinterpret_cast<RealFrameCallBack>(callback);
}

} // namespace

extern "C" KESTRION_API uint32_t Kestrion_RealStreamConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                            const KestrionRealStreamPara* para)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (loginHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (streamHandle == nullptr || para == nullptr) {
        KST_FAILED();
        return 4;
    }
    const int32_t mode = static_cast<int32_t>(para->mode);
    const int32_t type = static_cast<int32_t>(para->type);
    if (mode < 1 || mode > 2 || type < 1 || type > 5) {
        KST_FAILED();
        return 4;
    }
    if (mode != 1) {
        KST_FAILED();
        return 31;
    }
    ZEP_ApplicationLayer::tagRealStreamPara internal;
    std::memcpy(&internal, para, sizeof internal);
    uint32_t handle = 0;
    const uint32_t result = ZEP_ApplicationLayer::CRealStreamOperation().Connect(&handle, loginHandle, &internal);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    *streamHandle = handle;
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_RealStreamDisconnect(uint32_t streamHandle)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    return ZEP_ApplicationLayer::CRealStreamOperation().Disconnect(streamHandle);
}

extern "C" KESTRION_API uint32_t Kestrion_StreamMediaCB(uint32_t streamHandle, KestrionRealFrameCallback callback,
                                                        uint32_t userData)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    return ZEP_ApplicationLayer::CRealStreamOperation().CaptureStream(streamHandle, AsFrameCallback(callback),
                                                                      userData);
}

extern "C" KESTRION_API uint32_t Kestrion_StreamMediaRawCB(uint32_t streamHandle, KestrionRealFrameCallback callback,
                                                           uint32_t userData)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    return ZEP_ApplicationLayer::CRealStreamOperation().CaptureStreamRaw(streamHandle, AsFrameCallback(callback),
                                                                         userData);
}

extern "C" KESTRION_API uint32_t Kestrion_SetStreamMediaLinkID(uint32_t, uint32_t)
{
    return 31;
}

extern "C" KESTRION_API uint32_t Kestrion_QueryStreamMediaLinkID(uint32_t, uint32_t*, uint32_t*)
{
    return 31;
}

extern "C" KESTRION_API uint32_t Kestrion_StreamMediaControl(uint32_t streamHandle, uint32_t operation)
{
    using namespace ZEP_ApplicationLayer;
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    const int32_t op = static_cast<int32_t>(operation);
    if (op < 1 || op > 3) {
        KST_FAILED();
        return 4;
    }
    tagMediaResource record;
    if (GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(streamHandle), &record) !=
        0) {
        KST_FAILED();
        return 4;
    }
    switch (record.dwType) {
    case eMediaResourceRealStream:
        if (record.dwReserved[0] != eRealStreamKindLive) {
            // A remote desktop starts and stops with its connection.
            KST_FAILED();
            return 3;
        }
        if (op == 3) {
            KST_FAILED();
            return 4;
        }
        return CRealStreamOperation().Control(streamHandle, op == 1 ? 1 : 0);
    default:
        // Talk-back and playback streams are steered here once they exist.
        KST_FAILED();
        return 4;
    }
}

extern "C" KESTRION_API uint32_t Kestrion_RemoteDesktopConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                               const KestrionRemoteDesktopPara* para)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (loginHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (streamHandle == nullptr || para == nullptr) {
        KST_FAILED();
        return 4;
    }
    ZEP_ApplicationLayer::tagRemoteDesktopPara internal;
    std::memcpy(&internal, para, sizeof internal);
    uint32_t handle = 0;
    const uint32_t result = ZEP_ApplicationLayer::CRemoteDesktopOperation().Connect(&handle, loginHandle, &internal);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    *streamHandle = handle;
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_RemoteDesktopMediaCB(uint32_t streamHandle,
                                                               KestrionRealFrameCallback callback, uint32_t userData)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    return ZEP_ApplicationLayer::CRemoteDesktopOperation().CaptureRemoteDesktopStream(
        streamHandle, AsFrameCallback(callback), userData);
}

extern "C" KESTRION_API uint32_t Kestrion_RemoteDesktopDisconnect(uint32_t streamHandle)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    return ZEP_ApplicationLayer::CRemoteDesktopOperation().Disconnect(streamHandle);
}

extern "C" KESTRION_API uint32_t Kestrion_RemoteDesktopMouseOperate(uint32_t streamHandle,
                                                                    const KestrionRemoteDesktopMouse* mouse)
{
    if (!LibraryStarted()) {
        KST_FAILED();
        return 2;
    }
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (mouse == nullptr) {
        KST_FAILED();
        return 4;
    }
    ZEP_ApplicationLayer::tagRemoteDesktopMouse internal;
    std::memcpy(&internal, mouse, sizeof internal);
    const uint32_t result = ZEP_ApplicationLayer::CRemoteDesktopOperation().MouseOperate(streamHandle, &internal);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    return 0;
}
