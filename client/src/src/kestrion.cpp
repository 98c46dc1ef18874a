// The library's C exports.
#include "kestrion.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "attributeproxy.h"
#include "clientmanager.h"
#include "deleteuserforceprocess.h"
#include "deviceprobe.h"
#include "globalobject.h"
#include "historystream.h"
#include "historystreammanager.h"
#include "voicestreamoperation.h"
#include "kestrionservice.h"
#include "loginphase.h"
#include "platformmemory.h"
#include "realstreamoperation.h"
#include "recordsetfile.h"
#include "remotedesktopoperation.h"
#include "streamjob.h"
#include "stringtolattice.h"
#include "trace.h"

// Works before Kestrion_Start and after Kestrion_Stop: it uses nothing but the log.
extern "C" KESTRION_API uint32_t Kestrion_StringToLattice(const char* text, const KestrionLogFont* font,
                                                          uint8_t* lattice, uint32_t* size, uint32_t* width,
                                                          uint32_t* height)
{
    // width and height are left out of this test because they are optional; the other four
    // pointers must be set or the call ends with 4.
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
    // The dimensions are handed out as a pair. A caller who passes just one of the two pointers
    // gets neither value, and the call still returns 0.
    if (width != nullptr && height != nullptr)
        converter.GetDimension(width, height);
    return 0;
}

// ---- library start and stop ------------------------------------------------------------

namespace {
// Start and stop of the library never overlap.
std::mutex g_startStopLock;
} // namespace

// Takes the start/stop lock, tests the started state, sets the function versions and then starts
// the service. Because the state is tested under the lock, two starts at the same time cannot both
// go through: once the first has succeeded, the second sees a started library and returns 13.
extern "C" KESTRION_API uint32_t Kestrion_Start(void)
{
    using ZEP_ApplicationLayer::CCorvaneService;
    // Built without locking, so that the code below can choose between trying once, inside a host
    // callback, and waiting, on other threads.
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
    // CheckStarted gives 0 for a library that runs, so here 0 is the failure. The other exports
    // test for the opposite.
    if (service.CheckStarted() == 0) {
        KST_FAILED();
        return 13;
    }
    // The library's own function versions are in place before a login can read them.
    if (global.GetFunctionManager().SetDefault() == 0) {
        KST_FAILED();
        return 1;
    }
    // The function versions set above stay in place when the service fails to start. That does no
    // harm to a later start, which sets them again before it gets here.
    if (service.Start() != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// The started state is tested twice. The first test, without the lock, answers 2 at once when
// nothing runs, even inside a callback. The second is needed because another thread may have
// stopped the library while this one waited: of two stops at the same time, the later one gets the
// lock, finds the library stopped and returns 2.
extern "C" KESTRION_API uint32_t Kestrion_Stop(void)
{
    CZEP_GlobalObject& global = GetGlobalObject();
    if (global.GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    if (ZEP_ApplicationLayer::IsInHostCallback() || ZEP_ApplicationLayer::CClientManager::ThreadHoldsLease()) {
        // The stop would wait for the thread it runs on (its joins, or the lease on a
        // client this thread holds).
        KST_FAILED();
        return 1;
    }
    // Taken only after the callback and lease test. A thread that blocked here while a running
    // stop waited for that same thread would leave both waiting for good.
    std::lock_guard<std::mutex> serial(g_startStopLock);
    if (global.GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    // The result is kept and judged at the end, so the record sets are removed and the heap is
    // released even when the service reports a failed stop.
    const uint32_t result = global.GetClientService().Stop();
    // The record sets of the searches go with the library.
    ZEP_NWHistoryQuery::RemoveRecordSetDirectory();
    // What the logins, their threads and their documents left free in the heap.
    ZEP_System::ReleaseFreeHeap();
    if (result != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// ---- exports (they work whether or not the library is started) ----------------------

extern "C" KESTRION_API uint32_t Kestrion_GetAttribute(uint32_t index, uint32_t* value)
{
    // Attributes are numbered 1 to 4, so 0 and 5 are both refused with 4 before the proxy is
    // asked. The bad index itself goes to the trace.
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

// Only the index is tested here. The value goes to the proxy as given, and the proxy's result goes
// back to the host unchanged.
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
    // This probe needs a started library, unlike Kestrion_GetSDKVersion below.
    if (GetGlobalObject().GetClientService().CheckStarted() != 0) {
        KST_FAILED();
        return 2;
    }
    // An empty address and port 0 are refused as well as null. Port 65535 passes and 65536 does
    // not, so the cast to 16 bits below loses nothing.
    if (address == nullptr || address[0] == '\0' || port == 0 || port > 0xFFFF) {
        KST_FAILED();
        return 4;
    }
    // A timeout below 100 stands for the library's connect timeout: 0 and 99 are both replaced by
    // the attribute, while 100 is used as given. timeout is this function's own copy, so the
    // caller's variable does not change.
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
    // The test is looser than in Kestrion_DeviceIsOnline: an empty address and port 0 pass and are
    // left to the probe. The upper limit on the port is needed for the 16-bit cast below.
    if (address == nullptr || version == nullptr || port > 0xFFFF) {
        KST_FAILED();
        return 4;
    }
    // The probe's own code goes back to the host, whereas Kestrion_DeviceIsOnline turns a failed
    // probe into 1.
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
    // memchr looks at no more than size bytes, so the search stays inside the field even when
    // there is no terminator. A text that fills its field to the last byte, such as 16 characters
    // in a field of 16, counts as not ended.
    return std::memchr(field, '\0', size) != nullptr;
}

} // namespace

// Takes a client slot, starts that slot's client, and logs in over its command session; the slot
// number becomes the handle. What must be undone grows with the steps: a failed Start gives back
// only the slot, while a failure after it first stops the client and then gives back the slot.
// *handle is written on success alone, so a host must not read it after another result.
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
    // The address is copied as a whole field, and user and password are passed on as bare pointers
    // without a length. Each text must therefore end inside its own field, or later code would
    // read on into whatever follows it.
    if (!HasTerminator(info->address, sizeof info->address) || !HasTerminator(info->user, sizeof info->user) ||
        !HasTerminator(info->password, sizeof info->password)) {
        KST_FAILED();
        return 4;
    }
    CClientManager& manager = global.GetClientManager();
    uint32_t slot = 0;
    // Nothing has been taken yet when this fails, so the manager's code is returned as it is with
    // nothing to undo.
    uint32_t result = manager.Create(&slot);
    if (result != 0)
        return result;
    MarkLoginPhase(eLoginPhaseSlot);
    CClientLease client;
    if (manager.Client(static_cast<int32_t>(slot), &client) != 0) {
        KST_FAILED();
        return 18;
    }
    if (client == nullptr) {
        manager.Destroy(static_cast<int32_t>(slot));
        return 18;
    }
    // The copy is as long as the destination field, not the source. The two address fields must
    // keep the same size: a smaller destination could cut off the terminator checked above, and a
    // larger one would read past info->address.
    tagClientAddress address;
    std::memset(&address, 0, sizeof address);
    std::memcpy(address.szAddress, info->address, sizeof address.szAddress);
    address.dwCmdPort = info->port;
    client->SetAddress(&address);
    result = client->Start(slot);
    // The client did not start, so there is no Stop here; the slot alone is given back.
    if (result != 0) {
        manager.Destroy(static_cast<int32_t>(slot));
        return result;
    }
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    // The client runs from here on, so this path and the failed login below both call Stop before
    // they give back the slot.
    if (client->GetCommandClient()->GetSession(&session) != 0 || session == nullptr) {
        KST_FAILED();
        client->Stop();
        manager.Destroy(static_cast<int32_t>(slot));
        return 18;
    }
    // The session gets the slot number before the login is sent over it, so it already carries the
    // number while the login is under way.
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

// Ends the searches, logs out, stops the client and frees the slot, in that order. Once the client
// is found, a failing step is logged and the next one still runs, so the host gets 0 and should
// treat the handle as gone.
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
    CClientLease client;
    // The range test comes first in the condition, so a handle beyond the table does not reach the
    // manager, and the cast to a signed number is made only for valid slots. A handle equal to
    // kClientCount gives 18, while 0xFFFFFFFF was already refused with 4.
    if (handle >= CClientManager::kClientCount || manager.Client(static_cast<int32_t>(handle), &client) != 0 ||
        client == nullptr) {
        KST_FAILED();
        return 18;
    }
    // The device's end of every search is released while the login stands.
    client->EndSearches(true);
    if (client->GetUser()->Logout() != 0)
        ZEP_System::Trace("Logout failed\n");
    if (client->Stop() != 0)
        ZEP_System::Trace("Client Stop failed\n");
    // The slot is given back last, after logout and stop, so that it is not offered to a new login
    // while this one is still being taken down.
    if (manager.Destroy(static_cast<int32_t>(handle)) != 0)
        ZEP_System::Trace("ClientManager Destroy failed\n");
    // The login's records and buffers, now free, go back to the system (the stop trims
    // whatever a trim skipped here leaves).
    ZEP_System::ReleaseFreeHeapAtMostPeriodically();
    return 0;
}

// Does nothing, whether or not the library is started.
extern "C" KESTRION_API uint32_t Kestrion_DeviceForceReconnect(uint32_t loginHandle)
{
    (void)loginHandle;
    return 0;
}

// Stores one callback with its user data for the whole library, not for a login. Null is refused
// with 4, so this call can replace a callback but not clear it.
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
// The frame callback is cast from the public type to the library's type, so the compiler no longer
// compares the two records. Equal size alone would miss two fields of the same size that changed
// places, which is why the offsets are tested too.
static_assert(offsetof(KestrionRealFrameInfo, data) == offsetof(tagRealFrameInfo, pData), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, length) == offsetof(tagRealFrameInfo, dwLength), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, time) == offsetof(tagRealFrameInfo, awTime), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, frameType) == offsetof(tagRealFrameInfo, dwFrameType), "frame record");
static_assert(offsetof(KestrionRealFrameInfo, flags) == offsetof(tagRealFrameInfo, adwFlags), "frame record");
// These three records are copied byte for byte in the exports below and are compared by size only.
// Whoever moves a field in one of them must move it in its counterpart as well, since the build
// would not notice the difference.
static_assert(sizeof(KestrionRealStreamPara) == sizeof(ZEP_ApplicationLayer::tagRealStreamPara), "parameters");
static_assert(sizeof(KestrionRemoteDesktopPara) == sizeof(ZEP_ApplicationLayer::tagRemoteDesktopPara), "parameters");
static_assert(sizeof(KestrionRemoteDesktopMouse) == sizeof(ZEP_ApplicationLayer::tagRemoteDesktopMouse), "mouse");

// The value that stands for no handle, both for logins and for streams. Most exports below test
// for it before any table is searched.
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

// Turns the service's code, where 0 means started, into a plain bool for the macro below.
bool LibraryStarted()
{
    return GetGlobalObject().GetClientService().CheckStarted() == 0;
}

// The started check the stream exports begin with: 2, after a failure line that names
// the export, when the library is not started.
#define KST_RETURN_UNLESS_STARTED()                                                                                 \
    do {                                                                                                           \
        if (!LibraryStarted()) {                                                                                   \
            KST_FAILED();                                                                                          \
            return 2;                                                                                              \
        }                                                                                                          \
    } while (0)

// The cast silences the compiler, so the public and the internal callback type must be changed
// together: same parameters, same calling convention, and the same frame record, which the
// assertions above hold in step.
RealFrameCallBack AsFrameCallback(KestrionRealFrameCallback callback)
{
    return reinterpret_cast<RealFrameCallBack>(callback);
}

} // namespace

// Opens a live stream. The order of the tests decides the code: without a login handle the result
// is 3 even if para is null too, then come 4 for bad parameters and 31 for a mode that is known
// but not offered.
extern "C" KESTRION_API uint32_t Kestrion_RealStreamConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                            const KestrionRealStreamPara* para)
{
    KST_RETURN_UNLESS_STARTED();
    if (loginHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (streamHandle == nullptr || para == nullptr) {
        KST_FAILED();
        return 4;
    }
    // As signed numbers, values with the top bit set turn negative and fall under the lower limit
    // of 1, so a single range test below covers them.
    const int32_t mode = static_cast<int32_t>(para->mode);
    const int32_t type = static_cast<int32_t>(para->type);
    if (mode < 1 || mode > 2 || type < 1 || type > 5) {
        KST_FAILED();
        return 4;
    }
    // Mode 2 lies in the valid range yet is not carried out. Mode 2 with type 3 gives 31, while
    // mode 3, or mode 2 with type 6, was already refused with 4.
    if (mode != 1) {
        KST_FAILED();
        return 31;
    }
    ZEP_ApplicationLayer::tagRealStreamPara internal;
    std::memcpy(&internal, para, sizeof internal);
    // The handle is collected in a local variable, so *streamHandle keeps its old value when the
    // connect fails. The talk-back and remote desktop connects below work the same way.
    uint32_t handle = 0;
    const uint32_t result = ZEP_ApplicationLayer::CRealStreamOperation().Connect(&handle, loginHandle, &internal);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    *streamHandle = handle;
    return 0;
}

// Only the no-handle value is sorted out here; for other handles the operation decides, and its
// code reaches the host unchanged.
extern "C" KESTRION_API uint32_t Kestrion_RealStreamDisconnect(uint32_t streamHandle)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    return ZEP_ApplicationLayer::CRealStreamOperation().Disconnect(streamHandle);
}

// Sets the frame callback of a live stream. A null callback is refused with 4, so this export
// cannot be used to switch the delivery off.
extern "C" KESTRION_API uint32_t Kestrion_StreamMediaCB(uint32_t streamHandle, KestrionRealFrameCallback callback,
                                                        uint32_t userData)
{
    KST_RETURN_UNLESS_STARTED();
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

// Makes the same tests as Kestrion_StreamMediaCB but registers through CaptureStreamRaw. A change
// to the checks of one belongs in the other too.
extern "C" KESTRION_API uint32_t Kestrion_StreamMediaRawCB(uint32_t streamHandle, KestrionRealFrameCallback callback,
                                                           uint32_t userData)
{
    KST_RETURN_UNLESS_STARTED();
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

// Answers 31, the code the connect exports use for a mode not offered, without looking at its
// arguments or at whether the library is started.
extern "C" KESTRION_API uint32_t Kestrion_SetStreamMediaLinkID(uint32_t, uint32_t)
{
    return 31;
}

// The two output pointers are not touched, so the host's variables keep what they held.
extern "C" KESTRION_API uint32_t Kestrion_QueryStreamMediaLinkID(uint32_t, uint32_t*, uint32_t*)
{
    return 31;
}

// ---- playback ------------------------------------------------------------------------------

namespace {

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::FindClient;
using ZEP_ApplicationLayer::tagMediaResource;
using ZEP_StreamPacket::CHistoryStream;
using ZEP_StreamPacket::CHistoryStreamManager;
using ZEP_StreamPacket::tagHistoryFrameInfo;
using ZEP_StreamPacket::tagHistoryStreamPara;
using ZEP_StreamPacket::tagHistoryTime;

// The public playback records are the library's own.
static_assert(sizeof(KestrionHistoryTime) == sizeof(tagHistoryTime), "playback time");
// The create export copies this record with memcpy. The offsets matter as much as the size:
// beginTime and endTime have the same type, so swapping them in one record would leave the size
// equal and turn the time span round.
static_assert(sizeof(KestrionHistoryStreamPara) == sizeof(tagHistoryStreamPara), "playback parameters");
static_assert(offsetof(KestrionHistoryStreamPara, beginTime) == offsetof(tagHistoryStreamPara, stBeginTime),
              "playback parameters");
static_assert(offsetof(KestrionHistoryStreamPara, endTime) == offsetof(tagHistoryStreamPara, stEndTime),
              "playback parameters");
static_assert(offsetof(KestrionHistoryStreamPara, streamType) == offsetof(tagHistoryStreamPara, nStreamType),
              "playback parameters");
static_assert(offsetof(KestrionHistoryStreamPara, transportType) ==
                  offsetof(tagHistoryStreamPara, nTransportType),
              "playback parameters");
static_assert(offsetof(KestrionHistoryStreamPara, streamMediaType) ==
                  offsetof(tagHistoryStreamPara, cStreamMediaType),
              "playback parameters");
// This record reaches the host through a callback cast in Kestrion_HistoryStreamCB, so size and
// field positions must agree just as for the live frame record.
static_assert(sizeof(KestrionHistoryFrameInfo) == sizeof(tagHistoryFrameInfo), "playback frame");
static_assert(offsetof(KestrionHistoryFrameInfo, data) == offsetof(tagHistoryFrameInfo, pData), "playback frame");
static_assert(offsetof(KestrionHistoryFrameInfo, length) == offsetof(tagHistoryFrameInfo, dwLength),
              "playback frame");
static_assert(offsetof(KestrionHistoryFrameInfo, time) == offsetof(tagHistoryFrameInfo, awTime), "playback frame");
static_assert(offsetof(KestrionHistoryFrameInfo, frameType) == offsetof(tagHistoryFrameInfo, dwFrameType),
              "playback frame");
static_assert(offsetof(KestrionHistoryFrameInfo, flags) == offsetof(tagHistoryFrameInfo, adwFlags),
              "playback frame");

// Number of entries that sync and unsync walk through with GetSyncStream, and the limit for a
// channel that can be synced: channel 15 has a place, channel 16 is refused. It has to match the
// table kept by the stream.
constexpr uint32_t kSyncTableSize = 16;

// The note logged by a sync in place of the seek it leaves out, as the GB2312 bytes
// the device family's tools expect.
const char kSyncNoSeekNote[] = "\xb4\xcb\xca\xb1\xb6\xa8\xce\xbb\xb2\xa2\xb2\xbb\xc4\xdc\xd5\xfd\xb3\xa3\xa3\xac"
                               "\xb7\xb5\xbb\xd8\xc3\xa6\xa3\xac\xd6\xd8\xca\xd4\x31\x35\xb4\xce\xb6\xbc\xc3\xbb"
                               "\xd3\xc3\xa3\xae\xb2\xbb\xb5\xc3\xd2\xd1\xa3\xac\xcf\xc8\xd4\xdd\xca\xb1\xc8\xa5"
                               "\xb5\xf4\n";

// A calendar time the device accepts: month 1..12, day 1..31, hour 0..24, minute and
// second 0..60; the year is not tested.
bool HistoryTimeValid(const KestrionHistoryTime& time)
{
    // The fields are tested one by one and not against each other, so 31 February passes, and so
    // does 24:60:60. The limits 24 and 60 are included.
    return time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31 && time.hour <= 24 &&
           time.minute <= 60 && time.second <= 60;
}

// The table's record of a handle: 0 and the record; 1 no record; 2 a record of
// another type.
uint32_t GetPlaybackRecord(uint32_t dwHandle, tagMediaResource* pRecord)
{
    // On result 2 the record is filled in all the same, and CheckPlaybackRecord relies on this to
    // log the type it found. After result 1 the record must not be read.
    if (GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(dwHandle), pRecord) != 0)
        return 1;
    return pRecord->dwType == ZEP_ApplicationLayer::eMediaResourceHistoryStream ? 0 : 2;
}

// The playback record of a handle: 0 and the record, else dwCode after the export's
// line (pszNoRecord with the handle, pszNotPlayback with the record's type).
uint32_t CheckPlaybackRecord(uint32_t dwHandle, const char* pszNoRecord, const char* pszNotPlayback, uint32_t dwCode,
                             tagMediaResource* pRecord)
{
    // Both texts are used as format strings with a single integer behind them, so neither may hold
    // more than one %d. The record can be used only when the result is 0.
    const uint32_t dwFound = GetPlaybackRecord(dwHandle, pRecord);
    if (dwFound == 1) {
        ZEP_System::Trace(pszNoRecord, static_cast<int32_t>(dwHandle));
        return dwCode;
    }
    if (dwFound != 0) {
        ZEP_System::Trace(pszNotPlayback, static_cast<int32_t>(pRecord->dwType));
        return dwCode;
    }
    return 0;
}

// A lease on the online client of a login, else an empty one with *pdwCode set after
// the export's line (pszNoClient dwNoClient, pszOffline 3), each given the login handle
// and nArgument.
CClientLease FindOnlineClient(uint32_t dwLoginHandle, const char* pszNoClient, uint32_t dwNoClient,
                              const char* pszOffline, int32_t nArgument, uint32_t* pdwCode)
{
    // *pdwCode is written only when the lease comes back empty, so callers test the lease first
    // and read the code after that.
    CClientLease pClient = FindClient(dwLoginHandle);
    if (pClient == nullptr) {
        // The text may leave out the second %d: printf-style formatting ignores a surplus
        // argument. Callers whose lines name no channel therefore pass 0 as nArgument.
        ZEP_System::Trace(pszNoClient, static_cast<int32_t>(dwLoginHandle), nArgument);
        *pdwCode = dwNoClient;
        return pClient;
    }
    // CheckOnline gives 1 for a client that is not logged in. The lease is then dropped, so that
    // callers need a single test against nullptr for both failures.
    if (pClient->CheckOnline() == 1) {
        ZEP_System::Trace(pszOffline, static_cast<int32_t>(dwLoginHandle), nArgument);
        *pdwCode = 3;
        pClient.Reset();
    }
    return pClient;
}

// Returns a plain pointer into the client's stream pool. The caller does not own it and must hold
// its lease on the client for as long as it uses the stream. A result other than null proves that
// the index is in range, not that the slot is in use. pdwResult lets a caller tell a failed lookup
// from an empty answer.
CHistoryStream* FindPlayback(CClient* pClient, uint32_t dwIndex, uint32_t* pdwResult = nullptr)
{
    CHistoryStream* pStream = nullptr;
    const uint32_t dwResult = pClient->GetHistoryStreamManager()->HistoryStream(dwIndex, &pStream);
    if (pdwResult != nullptr)
        *pdwResult = dwResult;
    return dwResult == 0 ? pStream : nullptr;
}

// The create export's start on a slot it took: the stream's create and insert, its
// record and handle. A failure gives back what the start took but the slot, which the
// caller frees.
uint32_t StartPlayback(const ZEP_ApplicationLayer::tagStreamLogSite& site, uint32_t* pdwHandle, CClient* pClient,
                       CHistoryStreamManager* pManager, uint32_t dwIndex, uint32_t dwLoginHandle,
                       const KestrionHistoryStreamPara* pPara, uint32_t dwTaskType, bool bMultiType)
{
    using ZEP_System::Trace;
    const int32_t nLogin = static_cast<int32_t>(dwLoginHandle);
    CHistoryStream* pStream = nullptr;
    const uint32_t dwLookup = pManager->HistoryStream(dwIndex, &pStream);
    // Two failures are kept apart: 8 when the manager refused the index, 1 when it reported
    // success but gave no stream.
    if (dwLookup != 0 || pStream == nullptr) {
        Trace("Kestrion_HistoryStreamCreate Client:[%d] Get HistoryStream:[%d] Failed\n", nLogin,
              static_cast<int32_t>(dwIndex));
        return dwLookup != 0 ? 8 : 1;
    }
    // Freeing a slot only marks it as free; the stream object stays in the pool and serves the
    // next playback. It is therefore reset here before the new create, so that nothing of the
    // previous playback carries over.
    if (pStream->Reset() != 0) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 1;
    }
    // Devices that send several frames per media packet take the task type raised by 1000.
    ZEP_ApplicationLayer::tagFunctionRecord function = {};
    // The version must be exactly 1.0.0. Task type 2 then becomes 1002; with 1.0.1, or when the
    // function cannot be read, it stays 2.
    if (pClient->GetUser()->GetFunction(26, &function) == 0 && function.Major == 1 && function.Minor == 0 &&
        function.Revision == 0)
        dwTaskType += 1000;
    tagHistoryStreamPara stPara;
    std::memcpy(&stPara, pPara, sizeof stPara);
    // Once this has succeeded, each failure further down has to call HistoryStreamDestroy before
    // it returns. The caller gives back the slot alone, and the manager passes over a free slot
    // whose stream is still in its created state, so a stream left standing would block that slot.
    uint32_t dwResult = bMultiType ? pStream->HistoryStreamCreateMultiType(dwLoginHandle, &stPara, dwTaskType)
                                   : pStream->HistoryStreamCreate(dwLoginHandle, &stPara, dwTaskType);
    if (dwResult != 0) {
        Trace("Kestrion_HistoryStreamCreate HistoryStreamCreate Failed error:%d\n", static_cast<int32_t>(dwResult));
        return dwResult;
    }
    pStream->SetIndex(dwIndex);
    // Adds the playback's own channel to the stream just created. Kestrion_HistoryStreamSync later
    // uses the same call to add the channel of another playback.
    dwResult = pStream->HistoryStreamInsert(pPara->channel);
    if (dwResult != 0) {
        Trace("Kestrion_HistoryStreamCreate HistoryStreamInsert channel = %d Failed error:%d\n",
              static_cast<int32_t>(pPara->channel), static_cast<int32_t>(dwResult));
        pStream->HistoryStreamDestroy();
        return dwResult;
    }
    tagMediaResource record;
    // The record is cleared first, so the fields not set below, such as the reserved words, are
    // stored as 0 and not as stack leftovers.
    std::memset(&record, 0, sizeof record);
    record.dwType = ZEP_ApplicationLayer::eMediaResourceHistoryStream;
    record.dwLoginHandle = dwLoginHandle;
    record.dwIndex = dwIndex;
    record.dwChannel = pPara->channel;
    uint32_t dwHandle = 0;
    // Enters the playback in the library-wide table, which makes the handle. When that fails the
    // stream is destroyed again and the host gets 8, the same code as when no slot is free.
    if (GetGlobalObject().GetMediaResourceManager().CreateMedia(&dwHandle, &record) != 0) {
        Trace("Kestrion_HistoryStreamCreate MediaResourceManager().CreateMedia Failed\n");
        pStream->HistoryStreamDestroy();
        return 8;
    }
    // The stream knows its handle from now on, so a loss notice always names it.
    pStream->SetHandle(dwHandle);
    // The client keeps a copy of the record under the same handle. HistoryStreamDestroyNow later
    // removes both the table's record and this copy.
    pClient->AddMediaResource(static_cast<int32_t>(dwHandle), &record);
    *pdwHandle = dwHandle;
    return 0;
}

// Both create exports: bMultiType chooses the wider parameter ranges, the device
// function 22 and request 185. The plain texts are the single-type export's.
uint32_t HistoryStreamCreate(const ZEP_ApplicationLayer::tagStreamLogSite& site, uint32_t* pdwHandle,
                             uint32_t dwLoginHandle, const KestrionHistoryStreamPara* pPara, uint32_t dwTaskType,
                             bool bMultiType)
{
    using ZEP_System::Trace;
    // The tests run before any lookup, so a call with bad parameters takes neither a lease nor a
    // slot.
    if (pdwHandle == nullptr || pPara == nullptr || dwLoginHandle == kNoHandle) {
        Trace("Kestrion_HistoryStreamCreate Parameter Error\n");
        return 4;
    }
    // The multi-type export accepts 1 to 31, the plain one 1 to 6. The unsigned cast makes a
    // negative type a very large number, for example -1 becomes 4294967295, which fails the upper
    // limit.
    const bool bStreamTypeValid =
        bMultiType ? (static_cast<uint32_t>(pPara->streamType) >= 1 && static_cast<uint32_t>(pPara->streamType) <= 31)
                   : (pPara->streamType >= 1 && pPara->streamType <= 6);
    // The end time is tested only when enableEndTime is set; otherwise its fields may hold
    // anything.
    if (pPara->transportType < 1 || pPara->transportType > 2 || !HistoryTimeValid(pPara->beginTime) ||
        (pPara->enableEndTime != 0 && !HistoryTimeValid(pPara->endTime)) || !bStreamTypeValid) {
        Trace("Kestrion_HistoryStreamCreate Parameter Error\n");
        return 4;
    }
    // Only the plain export limits streamMediaType, to 0 or 1. For the multi-type export the value
    // is passed on to the stream untested.
    if (!bMultiType && (pPara->streamMediaType < 0 || pPara->streamMediaType > 1)) {
        Trace("Kestrion_HistoryStreamCreate Paramter Error\n");
        return 4;
    }
    const int32_t nLogin = static_cast<int32_t>(dwLoginHandle);
    uint32_t dwCode = 0;
    // An unknown login gives 18 and a login that is not online gives 3. The lease is held until
    // this function returns, and so covers the whole start below.
    CClientLease pClient =
        FindOnlineClient(dwLoginHandle, "Kestrion_HistoryStreamCreate Get Client:[%d] Failed\n", 18,
                         "Kestrion_HistoryStreamCreate Client:[%d] Do Not Login\n", 0, &dwCode);
    if (pClient == nullptr)
        return dwCode;
    // Asks for device function 22 or 16 before a slot is taken. The code of a failed check is
    // returned to the host as it is.
    const uint32_t dwVersion = pClient->GetUser()->VersionCheck(bMultiType ? 22 : 16);
    if (dwVersion != 0) {
        Trace("Kestrion_HistoryStreamCreate Client:[%d] VersionCheck Failed\n", nLogin);
        return dwVersion;
    }
    // The session is fetched only to make sure that there is one; the stream is not given this
    // pointer.
    ZEP_NWCommunicationEngine::ICommandSession* pSession = nullptr;
    if (pClient->GetCommandClient()->GetSession(&pSession) != 0 || pSession == nullptr) {
        Trace("Kestrion_HistoryStreamCreate Client:[%d] GetCommandClient::GetSession Failed\n", nLogin);
        return 18;
    }
    CHistoryStreamManager* pManager = pClient->GetHistoryStreamManager();
    uint32_t dwIndex = 0;
    // The slot is marked as starting until the handle is made: a logout or stop meanwhile
    // waits for the start instead of freeing the slot under it.
    if (pManager->CreateStarting(&dwIndex) != 0) {
        Trace("Kestrion_HistoryStreamCreate Client:[%d] GetHistoryStreamManager::Create Failed\n", nLogin);
        return 8;
    }
    const uint32_t dwResult =
        StartPlayback(site, pdwHandle, pClient.get(), pManager, dwIndex, dwLoginHandle, pPara, dwTaskType, bMultiType);
    // Must be reached on every path after a successful CreateStarting. DestroyAll waits without a
    // time limit until the starting mark is gone, so an early return in between would hang the
    // next logout. With 1 the slot stays in use, with 0 it is freed.
    pManager->Started(dwIndex, dwResult == 0 ? 1 : 0);
    return dwResult;
}

// Destroys the playback of a handle: its record, the stream, its slot and the client's
// copy of the record, in this order, each failure logged and the rest done.
uint32_t HistoryStreamDestroyNow(uint32_t dwHandle, const tagMediaResource& record, CClient* pClient,
                                 CHistoryStream* pStream)
{
    using ZEP_System::Trace;
    const int32_t nHandle = static_cast<int32_t>(dwHandle);
    // The record goes first, so the handle no longer leads other calls to the stream while it is
    // being taken down.
    if (GetGlobalObject().GetMediaResourceManager().DestroyMedia(dwHandle) != 0)
        Trace("Kestrion_HistoryStreamDestroy DestroyMedia:[%d] Failed\n", nHandle);
    if (pStream->HistoryStreamDestroy() != 0)
        Trace("Kestrion_HistoryStreamDestroy HistoryStreamDestroy Failed\n");
    // Freed only after the stream's destroy, so that a new create does not get the slot of a
    // stream still being closed. If that destroy failed and the stream is still in its created
    // state, the manager's Create skips the slot although it is marked free.
    if (pClient->GetHistoryStreamManager()->Destroy(record.dwIndex) != 0)
        Trace("Kestrion_HistoryStreamDestroy GetHistoryStreamManager::Destroy:[%d] Failed\n",
              static_cast<int32_t>(record.dwIndex));
    if (pClient->DelMediaResource(nHandle) != 0)
        Trace("Kestrion_HistoryStreamDestroy DelMediaResource:[%d] Failed\n", nHandle);
    // The result is 0 even when steps failed, because the record was removed at the start and the
    // host could do nothing more with the handle.
    return 0;
}

// The lookups of the destroy export: 0 with the record, a lease on the client and the
// stream, else the export's code.
uint32_t FindPlaybackToDestroy(const ZEP_ApplicationLayer::tagStreamLogSite& site, uint32_t dwHandle,
                               tagMediaResource* pRecord, CClientLease* ppClient, CHistoryStream** ppStream)
{
    // All three lookups fail with 3. Whether the login is online is not tested, so a playback can
    // still be destroyed after its connection has gone. The stream pointer is good only as long as
    // the caller keeps the lease returned in ppClient.
    if (GetPlaybackRecord(dwHandle, pRecord) != 0) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 3;
    }
    *ppClient = FindClient(pRecord->dwLoginHandle);
    if (*ppClient == nullptr) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 3;
    }
    *ppStream = FindPlayback(ppClient->get(), pRecord->dwIndex);
    if (*ppStream == nullptr) {
        ZEP_System::Trace("Kestrion_HistoryStreamDestroy Get HistoryStream:[%d] Failed\n",
                          static_cast<int32_t>(pRecord->dwIndex));
        return 3;
    }
    return 0;
}

// A destroy asked for from inside the playback's own frame callback, finished on the
// destroyer thread; a job whose handle was released or reused meanwhile does nothing.
class CHistoryStreamHostDestroy : public ZEP_ApplicationLayer::IDestroy {
public:
    // Finishes a destroy that Kestrion_HistoryStreamDestroy handed over. Here the stream can be
    // stopped, since this thread is not the one that delivers its frames.
    uint32_t Destroy(const ZEP_ApplicationLayer::tagDestroyParameter* pJob) override
    {
        if (!ZEP_ApplicationLayer::StreamJobCurrent(pJob, ZEP_ApplicationLayer::eMediaResourceHistoryStream))
            return 1;
        // Record, client and stream are looked up anew from the handle. The export that queued the
        // job returns without waiting, and its lease on the client ends with it, so nothing it
        // found may be relied on here.
        const uint32_t dwHandle = pJob->m_adwWord[ZEP_ApplicationLayer::kStreamJobHandleWord];
        tagMediaResource record;
        CClientLease pClient;
        CHistoryStream* pStream = nullptr;
        // Whatever code the lookup gives, the job ends with 1; the host has long had its answer
        // and does not see this result.
        if (FindPlaybackToDestroy(KST_STREAM_SITE, dwHandle, &record, &pClient, &pStream) != 0)
            return 1;
        return HistoryStreamDestroyNow(dwHandle, record, pClient.get(), pStream);
    }
};
// The destroyer keeps a pointer to this object, so it must outlive the registration. The class
// adds no fields of its own, so one object can serve all jobs of this type.
CHistoryStreamHostDestroy g_HistoryStreamHostDestroy;

} // namespace

namespace ZEP_ApplicationLayer {

// Clears older registrations before it makes a new one, so calling it again leaves a single entry
// for this job type. Without this, repeated starts could pile up entries.
uint32_t RegisterPlaybackServices()
{
    UnregisterPlaybackServices();
    if (GetGlobalObject().GetDestroyer().Register(eDestroyHistoryStreamHost, &g_HistoryStreamHostDestroy) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

void UnregisterPlaybackServices()
{
    // Unregister gives 0 for an entry it removed. The loop runs until it reports something else,
    // which takes away repeated registrations and ends at once when there is none.
    while (GetGlobalObject().GetDestroyer().Unregister(eDestroyHistoryStreamHost) == 0) {
    }
}

} // namespace ZEP_ApplicationLayer

// Opens a playback of a single stream type. The site argument tells the shared helper which export
// its failure lines belong to; taskType is passed on without a range test.
extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamCreate(uint32_t* streamHandle, uint32_t loginHandle,
                                                              const KestrionHistoryStreamPara* para,
                                                              uint32_t taskType)
{
    KST_RETURN_UNLESS_STARTED();
    return HistoryStreamCreate(KST_STREAM_SITE, streamHandle, loginHandle, para, taskType, false);
}

// The same path as the plain create; only the last argument differs and selects the wider stream
// type range.
extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeCreate(uint32_t* streamHandle, uint32_t loginHandle,
                                                                       const KestrionHistoryStreamPara* para,
                                                                       uint32_t taskType)
{
    KST_RETURN_UNLESS_STARTED();
    return HistoryStreamCreate(KST_STREAM_SITE, streamHandle, loginHandle, para, taskType, true);
}

// Destroys a playback either at once or, when called from a callback, through the destroyer
// thread. The no-handle value gives 4, and a handle that leads to no playback gives 3.
extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamDestroy(uint32_t streamHandle)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 4;
    }
    tagMediaResource record;
    CClientLease pClient;
    CHistoryStream* pStream = nullptr;
    const uint32_t dwResult = FindPlaybackToDestroy(KST_STREAM_SITE, streamHandle, &record, &pClient, &pStream);
    if (dwResult != 0)
        return dwResult;
    if (pStream->IsReceiveThread() || ZEP_ApplicationLayer::IsInHostCallback()) {
        // Stopping the media connection would wait for this very thread, or (from another
        // stream's callback) for a thread that may itself be in a callback destroying the
        // stream this one runs for.
        ZEP_ApplicationLayer::tagDestroyParameter job{};
        // The job identifies the playback by its handle, and the record stays in the table until
        // the destroyer thread gets to it. Until then the handle still resolves, and the callback
        // may be called for more frames. If the host asks for the destroy twice, the job that runs
        // second finds the handle released and does nothing.
        if (ZEP_ApplicationLayer::MakeStreamJob(ZEP_ApplicationLayer::eDestroyHistoryStreamHost, streamHandle,
                                                ZEP_ApplicationLayer::eStreamJobDisconnect, &job) != 0 ||
            GetGlobalObject().GetDestroyer().Push(&job) != 0)
            KST_FAILED();
        return 0;
    }
    // pClient is still held here and keeps the client in place until the stream has been taken
    // down.
    return HistoryStreamDestroyNow(streamHandle, record, pClient.get(), pStream);
}

// Operation 1 reads the playback position into *time, and operation 2 moves the playback to *time.
// For both, *time must point to a full record, because it is copied in before the call. Its fields
// are not range-tested here.
extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamPosition(uint32_t streamHandle, uint32_t operation,
                                                                KestrionHistoryTime* time)
{
    using ZEP_System::Trace;
    KST_RETURN_UNLESS_STARTED();
    if (operation < 1 || operation > 2 || time == nullptr) {
        KST_FAILED();
        return 4;
    }
    tagMediaResource record;
    // A handle without a playback record gives 4, whereas a missing client, an offline login or a
    // missing stream further down gives 3.
    uint32_t dwCode =
        CheckPlaybackRecord(streamHandle, "Kestrion_HistoryStreamPosition GetMediaResource Failed Index:[%d]\n",
                            "Kestrion_HistoryStreamPosition MediaType:[%d] error\n", 4, &record);
    if (dwCode != 0)
        return dwCode;
    const int32_t nChannel = static_cast<int32_t>(record.dwChannel);
    // The channel is fetched from the record only for the log lines; the stream itself is found by
    // its slot index.
    CClientLease pClient = FindOnlineClient(
        record.dwLoginHandle, "Kestrion_HistoryStreamPosition Get Client:[%d] channel = %d Failed\n", 3,
        "Kestrion_HistoryStreamPosition Client:[%d] channel = %d Do Not Login\n", nChannel, &dwCode);
    if (pClient == nullptr)
        return dwCode;
    CHistoryStream* pStream = FindPlayback(pClient.get(), record.dwIndex);
    if (pStream == nullptr) {
        Trace("Kestrion_HistoryStreamPosition Get HistoryStream:[%d] channel = %d Failed\n",
              static_cast<int32_t>(record.dwIndex), nChannel);
        return 3;
    }
    // The stream works on a copy. The host's record is written back only after a successful read,
    // so a failed call or a seek leaves it as it was.
    tagHistoryTime stTime;
    std::memcpy(&stTime, time, sizeof stTime);
    const uint32_t dwResult = pStream->HistoryStreamPosition(operation, &stTime);
    if (dwResult != 0) {
        Trace("Kestrion_HistoryStreamPosition HistoryStreamPosition Failed HistoryStream:[%d] channel = %d\n",
              static_cast<int32_t>(record.dwIndex), nChannel);
        return dwResult;
    }
    if (operation == 1)
        std::memcpy(time, &stTime, sizeof stTime);
    return 0;
}

// Lets the first playback carry the channel of the second as well. The second is paused, its
// channel is inserted into the first stream, and the pair is noted in the first stream's sync
// table. All tests that can refuse the call come before the pause, so up to that point there is
// nothing to undo.
extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamSync(uint32_t streamHandle, uint32_t destHandle)
{
    using ZEP_System::Trace;
    KST_RETURN_UNLESS_STARTED();
    tagMediaResource record;
    tagMediaResource dest;
    uint32_t dwCode = CheckPlaybackRecord(streamHandle, "Kestrion_HistoryStreamSync GetMediaResource:[%d] \n",
                                          "Kestrion_HistoryStreamSync MediaType:[%d] \n", 4, &record);
    // The second handle is looked up only if the first was good, so the code and the log line
    // belong to the first handle that failed.
    if (dwCode == 0)
        dwCode = CheckPlaybackRecord(destHandle, "Kestrion_HistoryStreamSync Dest GetMediaResource:[%d] \n",
                                     "Kestrion_HistoryStreamSync Dest MediaType:[%d] \n", 4, &dest);
    if (dwCode != 0)
        return dwCode;
    const int32_t nLogin = static_cast<int32_t>(record.dwLoginHandle);
    // The channel is inserted by its number alone, and that number has a meaning only within one
    // login. Channel 2 of login 0 and channel 2 of login 1 are different sources, so both
    // playbacks must share a login.
    if (record.dwLoginHandle != dest.dwLoginHandle) {
        Trace("Kestrion_HistoryStreamSync Clietn:[%d] DestClient:[%d] is not equal\n", nLogin,
              static_cast<int32_t>(dest.dwLoginHandle));
        return 4;
    }
    if (record.dwChannel == dest.dwChannel) {
        Trace("Kestrion_HistoryStreamSync channel = %d destchannel = %d sync already\n",
              static_cast<int32_t>(record.dwChannel), static_cast<int32_t>(dest.dwChannel));
        return 4;
    }
    if (dest.dwChannel >= kSyncTableSize) {
        // Such a channel has no place in the table: refused before anything is paused.
        KST_FAILED();
        return 4;
    }
    CClientLease pClient = FindOnlineClient(record.dwLoginHandle, "Kestrion_HistoryStreamSync Get Client:[%d] Failed\n", 3,
                                        "Kestrion_HistoryStreamSync Client:[%d] Do Not Login\n", 0, &dwCode);
    if (pClient == nullptr)
        return dwCode;
    CHistoryStream* pStream = FindPlayback(pClient.get(), record.dwIndex);
    if (pStream == nullptr) {
        Trace("Kestrion_HistoryStreamSync Client:[%d] Get HistoryStream:[%d] Failed\n", nLogin,
              static_cast<int32_t>(record.dwIndex));
        return 3;
    }
    for (uint32_t i = 0; i < kSyncTableSize; ++i) {
        CHistoryStream* pSynced = nullptr;
        uint32_t dwChannel = 0;
        // Compares channel numbers and not stream pointers, so a second playback of a channel
        // already synced is refused too. If an entry's stream reports channel 5 and the new one is
        // also on channel 5, the result is 1. Empty entries are skipped.
        if (pStream->GetSyncStream(&pSynced, i) == 0 && pSynced != nullptr && pSynced->GetChannel(&dwChannel) == 0 &&
            dwChannel == dest.dwChannel) {
            Trace("Kestrion_HistoryStreamSync GetSyncHistoryStream tempchannel = %d destchannel = %d sync already\n",
                  static_cast<int32_t>(dwChannel), static_cast<int32_t>(dest.dwChannel));
            return 1;
        }
    }
    CHistoryStream* pDest = FindPlayback(pClient.get(), dest.dwIndex);
    if (pDest == nullptr) {
        Trace("Kestrion_HistoryStreamSync Client:[%d] Get Dest HistoryStream:[%d] Failed\n", nLogin,
              static_cast<int32_t>(dest.dwIndex));
        return 3;
    }
    // Control code 2 pauses the second playback before its channel is added to the first stream.
    // If the pause fails, nothing has been changed yet and the code is returned.
    uint32_t dwResult = pDest->HistoryStreamControl(2, 0);
    if (dwResult != 0) {
        Trace("Kestrion_HistoryStreamSync HistoryStreamControl Failed Dest channel = %d",
              static_cast<int32_t>(dest.dwChannel));
        return dwResult;
    }
    dwResult = pStream->HistoryStreamInsert(dest.dwChannel);
    if (dwResult != 0) {
        Trace("Kestrion_HistoryStreamSync HistoryStreamInsert Failed Dest channel = %d",
              static_cast<int32_t>(dest.dwChannel));
        // Code 1 resumes the second playback, so a failed insert leaves it running on its own as
        // before.
        pDest->HistoryStreamControl(1, 0);
        return dwResult;
    }
    Trace("%s", kSyncNoSeekNote);
    // Entered only after the insert has succeeded, so the table does not list a channel the stream
    // does not carry. Kestrion_HistoryStreamUnSync later looks for this same pointer.
    pStream->SetSyncStream(pDest, dest.dwChannel);
    return 0;
}

// Undoes Kestrion_HistoryStreamSync: the channel leaves the first stream, that stream is moved to
// its begin time, the second playback is resumed and the table entry is cleared. Up to the search
// of the table a failure ends the call; after it, failures are only logged and the result is 0. A
// bad handle gives 3 here, not 4 as in the sync.
extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamUnSync(uint32_t streamHandle, uint32_t destHandle)
{
    using ZEP_System::Trace;
    KST_RETURN_UNLESS_STARTED();
    tagMediaResource record;
    tagMediaResource dest;
    uint32_t dwCode = CheckPlaybackRecord(
        streamHandle, "Kestrion_HistoryStreamUnSync MediaResourceManager::GetMediaResource:[%d] Failed\n",
        "Kestrion_HistoryStreamUnSync MediaType:[%d] Failed\n", 3, &record);
    if (dwCode == 0)
        dwCode = CheckPlaybackRecord(
            destHandle, "Kestrion_HistoryStreamUnSync Dest MediaResourceManager::GetMediaResource:[%d] Failed\n",
            "Kestrion_HistoryStreamUnSync Dest MediaType:[%d] Failed\n", 3, &dest);
    if (dwCode != 0)
        return dwCode;
    const int32_t nLogin = static_cast<int32_t>(record.dwLoginHandle);
    if (record.dwLoginHandle != dest.dwLoginHandle) {
        Trace("Kestrion_HistoryStreamUnSync Client:[%d] DestClient:[%d] is not equal\n", nLogin,
              static_cast<int32_t>(dest.dwLoginHandle));
        return 4;
    }
    CClientLease pClient = FindOnlineClient(record.dwLoginHandle, "Kestrion_HistoryStreamUnSync Get Client:[%d] Failed\n",
                                        3, "Kestrion_HistoryStreamUnSync Client:[%d] Do not Login\n", 0, &dwCode);
    if (pClient == nullptr)
        return dwCode;
    CHistoryStream* pStream = FindPlayback(pClient.get(), record.dwIndex);
    if (pStream == nullptr) {
        Trace("Kestrion_HistoryStreamUnSync Get HistoryStream:[%d] Failed\n", static_cast<int32_t>(record.dwIndex));
        return 3;
    }
    CHistoryStream* pDest = FindPlayback(pClient.get(), dest.dwIndex);
    if (pDest == nullptr) {
        Trace("Kestrion_HistoryStreamUnSync Get Dest HistoryStream:[%d] Failed\n", static_cast<int32_t>(dest.dwIndex));
        return 3;
    }
    // Here the stream pointer itself must match, unlike the channel comparison in the sync.
    // Another playback on the same channel is therefore not taken for the synced one. The loop
    // stops at the first match.
    bool bFound = false;
    for (uint32_t i = 0; i < kSyncTableSize && !bFound; ++i) {
        CHistoryStream* pSynced = nullptr;
        bFound = pStream->GetSyncStream(&pSynced, i) == 0 && pSynced == pDest;
    }
    if (!bFound) {
        Trace("Kestrion_HistoryStreamUnSync Do not Find DestHistoryStream:[%d]\n", static_cast<int32_t>(dest.dwIndex));
        return 1;
    }
    const int32_t nDestChannel = static_cast<int32_t>(dest.dwChannel);
    if (pStream->HistoryStreamRemove(dest.dwChannel) != 0)
        Trace("Kestrion_HistoryStreamUnSync HistoryStreamRemove channel = %d Failed but continue\n", nDestChannel);
    // Cleared first, so the seek below gets a defined value even if GetTimeSpan fills in nothing.
    tagHistoryTime stBegin;
    tagHistoryTime stEnd;
    std::memset(&stBegin, 0, sizeof stBegin);
    std::memset(&stEnd, 0, sizeof stEnd);
    pStream->GetTimeSpan(&stBegin, &stEnd);
    // Operation 2 with the begin of the time span: the first playback starts over and does not go
    // on from where it stood.
    if (pStream->HistoryStreamPosition(2, &stBegin) != 0)
        Trace("Kestrion_HistoryStreamUnSync HistoryStreamPosition channel = %d Failed but continue\n", nDestChannel);
    // Takes back the pause that the sync put on the second playback.
    if (pDest->HistoryStreamControl(1, 0) != 0)
        Trace("Kestrion_HistoryStreamUnSync Dest HistoryStreamControl channel = %d Failed but continue\n",
              nDestChannel);
    // Done even when the steps above failed; an entry left behind would make a later sync of this
    // channel answer that it is synced already.
    pStream->ClearSyncStream(dest.dwChannel);
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamSetSpeed(uint32_t streamHandle, uint32_t speed)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    tagMediaResource record;
    CClientLease pClient;
    // The three conditions depend on their order: the login handle is read from a record that was
    // found, and CheckOnline is called on a client that exists. All three failures give 1, while
    // the no-handle value and a missing stream give 3.
    if (GetPlaybackRecord(streamHandle, &record) != 0 || (pClient = FindClient(record.dwLoginHandle)) == nullptr ||
        pClient->CheckOnline() == 1) {
        KST_FAILED();
        return 1;
    }
    CHistoryStream* pStream = FindPlayback(pClient.get(), record.dwIndex);
    if (pStream == nullptr) {
        KST_FAILED();
        return 3;
    }
    // Control code 3 sets the speed and is the only code here that passes an argument. The speed
    // is not range-tested in this export; the stream decides, and its code goes back to the host.
    const uint32_t dwResult = pStream->HistoryStreamControl(3, speed);
    if (dwResult != 0) {
        KST_FAILED();
        return dwResult;
    }
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamCB(uint32_t streamHandle, KestrionHistoryFrameCallback callback,
                                                          uint32_t userData)
{
    // Unlike the live and talk-back exports, this one does not refuse a null callback but leaves
    // it to SetCallback. It does not ask whether the login is online either.
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 1;
    }
    tagMediaResource record;
    CClientLease pClient;
    if (GetPlaybackRecord(streamHandle, &record) != 0 || (pClient = FindClient(record.dwLoginHandle)) == nullptr) {
        KST_FAILED();
        return 1;
    }
    CHistoryStream* pStream = FindPlayback(pClient.get(), record.dwIndex);
    if (pStream == nullptr) {
        KST_FAILED();
        return 3;
    }
    // 1 from the playback's own callback while a destroy or logout holds the playback.
    return pStream->SetCallback(streamHandle, reinterpret_cast<ZEP_StreamPacket::HistoryFrameCallBack>(callback),
                                userData);
}

// Needs no started library: it only copies a fixed header.
extern "C" KESTRION_API uint32_t Kestrion_GetFileHeader(uint32_t, uint8_t* buffer, uint32_t* bufferLen)
{
    static const uint8_t kFileHeader[19] = {0x00, 0x00, 0x01, 0xB6, 0x48, 0x32, 0x36, 0x34, 0x00, 0x00,
                                            0x00, 0x13, 0x01, 0x01, 0x00, 0x60, 0x01, 0x20, 0x01};
    // Both pointers are needed even when the host only wants to learn the length.
    if (buffer == nullptr || bufferLen == nullptr) {
        KST_FAILED();
        return 4;
    }
    // *bufferLen holds the size of the buffer on entry and the size of the header on return. With
    // 18 the call gives 4 and sets it to 19, so the host can call again with a buffer that fits;
    // nothing is copied in that case.
    if (*bufferLen < sizeof kFileHeader) {
        KST_FAILED();
        *bufferLen = sizeof kFileHeader;
        return 4;
    }
    std::memcpy(buffer, kFileHeader, sizeof kFileHeader);
    *bufferLen = sizeof kFileHeader;
    return 0;
}

// ---- talk-back ------------------------------------------------------------------------------

namespace {
using ZEP_ApplicationLayer::CVoiceStreamOperation;
// These records are copied byte for byte in the exports below, and the audio callback is cast
// between the two types, so public and internal layout must stay equal.
static_assert(sizeof(KestrionVoiceStreamPara) == sizeof(ZEP_ApplicationLayer::tagVoiceStreamPara),
              "talk-back parameters");
static_assert(sizeof(KestrionVoiceData) == sizeof(ZEP_ApplicationLayer::tagVoiceData), "audio block");
static_assert(offsetof(KestrionVoiceData, length) == offsetof(ZEP_ApplicationLayer::tagVoiceData, dwLength),
              "audio block");
} // namespace

// Opens a talk-back stream. A missing login handle gives 4 here, whereas the live and remote
// desktop connects give 3.
extern "C" KESTRION_API uint32_t Kestrion_VoiceStreamConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                             const KestrionVoiceStreamPara* para)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == nullptr || loginHandle == kNoHandle || para == nullptr) {
        KST_FAILED();
        return 4;
    }
    // The ranges are tested before the mode that is not offered: transferMode 2 with voiceMode 6
    // goes on to the 31 below, while voiceMode 7 ends here with 4 whatever the transfer mode.
    if (para->transferMode < 1 || para->transferMode > 2 || para->voiceMode < 1 || para->voiceMode > 6) {
        KST_FAILED();
        return 4;
    }
    if (para->transferMode != 1) {
        KST_FAILED();
        return 31;
    }
    ZEP_ApplicationLayer::tagVoiceStreamPara internal;
    std::memcpy(&internal, para, sizeof internal);
    uint32_t handle = 0;
    const uint32_t result = CVoiceStreamOperation().Connect(&handle, loginHandle, &internal);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    *streamHandle = handle;
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_VoiceStreamSend(uint32_t streamHandle, const KestrionVoiceData* block)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle || block == nullptr) {
        KST_FAILED();
        return 4;
    }
    ZEP_ApplicationLayer::tagVoiceData internal;
    // The whole record is copied, whatever its length field says, so the host must pass a complete
    // KestrionVoiceData even for a short block.
    std::memcpy(&internal, block, sizeof internal);
    // A bad handle (3) and a block that was not queued (1) are told to the host.
    return CVoiceStreamOperation().Send(streamHandle, &internal);
}

extern "C" KESTRION_API uint32_t Kestrion_VoiceStreamCB(uint32_t streamHandle, KestrionVoiceStreamCallback callback,
                                                        uint32_t userData)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle || callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    // The cast hides the callback's type from the compiler; the public and the internal type must
    // keep the same parameters and calling convention.
    return CVoiceStreamOperation().CaptureStream(
        streamHandle, reinterpret_cast<ZEP_ApplicationLayer::VoiceStreamCallBack>(callback), userData);
}

extern "C" KESTRION_API uint32_t Kestrion_VoiceStreamDisconnect(uint32_t streamHandle)
{
    KST_RETURN_UNLESS_STARTED();
    // The no-handle value gives 1 here, not the 3 or 4 of the neighbouring exports, so a host
    // cannot compare these codes across exports.
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::Trace("Kestrion_VoiceStreamDisconnect \n");
    return CVoiceStreamOperation().Disconnect(streamHandle);
}

// One control call for three kinds of stream: the type in the handle's record picks the branch.
// Operations 1 and 2 start and stop a live or talk-back stream; a playback also accepts 3.
extern "C" KESTRION_API uint32_t Kestrion_StreamMediaControl(uint32_t streamHandle, uint32_t operation)
{
    using namespace ZEP_ApplicationLayer;
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    // Made signed so that a value with the top bit set falls below 1 and is refused.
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
        // Live streams and remote desktops share one record type; the first reserved word tells
        // them apart.
        if (record.dwReserved[0] != eRealStreamKindLive) {
            // A remote desktop starts and stops with its connection.
            KST_FAILED();
            return 3;
        }
        if (op == 3) {
            KST_FAILED();
            return 4;
        }
        // The operation is turned into the flag the live stream expects: 1 stays 1, and 2 becomes
        // 0. Talk-back below does the same.
        return CRealStreamOperation().Control(streamHandle, op == 1 ? 1 : 0);
    case eMediaResourceVoiceStream:
        if (op == 3) {
            KST_FAILED();
            return 4;
        }
        return CVoiceStreamOperation().Control(streamHandle, op == 1 ? 1 : 0);
    case eMediaResourceHistoryStream: {
        using ZEP_System::Trace;
        const int32_t nChannel = static_cast<int32_t>(record.dwChannel);
        CClientLease pClient = FindClient(record.dwLoginHandle);
        if (pClient == nullptr) {
            Trace("Kestrion_StreamMediaControl Client : %d channel = %d error\n",
                  static_cast<int32_t>(record.dwLoginHandle), nChannel);
            return 4;
        }
        if (pClient->CheckOnline() == 1) {
            Trace("Kestrion_StreamMediaControl Client : %d channel = %d do not Login\n",
                  static_cast<int32_t>(record.dwLoginHandle), nChannel);
            return 1;
        }
        uint32_t dwLookup = 0;
        // dwLookup is kept only to choose the log line, since a refused index and an empty answer
        // both end with 3.
        CHistoryStream* pStream = FindPlayback(pClient.get(), record.dwIndex, &dwLookup);
        if (pStream == nullptr) {
            Trace(dwLookup != 0 ? "Kestrion_StreamMediaControl HistoryStream : %d channel = %d error\n"
                                : "Kestrion_StreamMediaControl HistoryStream : %d channel = %d is NULL\n",
                  static_cast<int32_t>(record.dwIndex), nChannel);
            return 3;
        }
        // The operation goes to the stream without conversion, because playback uses the same
        // numbers: 1 resumes and 2 pauses. The argument is fixed at 0, so operation 3 sends speed
        // 0 from here; Kestrion_HistoryStreamSetSpeed is the call that passes a real speed.
        const uint32_t dwResult = pStream->HistoryStreamControl(operation, 0);
        if (dwResult != 0) {
            Trace("Kestrion_StreamMediaControl HistoryStreamControl HistoryStream : %d channel = %d error\n",
                  static_cast<int32_t>(record.dwIndex), nChannel);
            return dwResult;
        }
        return 0;
    }
    default:
        KST_FAILED();
        return 4;
    }
}

// Opens a remote desktop stream. The fields of para are not range-tested here; they are copied
// into the internal record and left to the operation.
extern "C" KESTRION_API uint32_t Kestrion_RemoteDesktopConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                               const KestrionRemoteDesktopPara* para)
{
    KST_RETURN_UNLESS_STARTED();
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
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    // Remote desktop frames use the same record and callback type as live streams, which is why
    // the cast helper is shared.
    return ZEP_ApplicationLayer::CRemoteDesktopOperation().CaptureRemoteDesktopStream(
        streamHandle, AsFrameCallback(callback), userData);
}

// Ends a remote desktop stream. This is the way to stop one, since Kestrion_StreamMediaControl
// refuses such handles.
extern "C" KESTRION_API uint32_t Kestrion_RemoteDesktopDisconnect(uint32_t streamHandle)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    return ZEP_ApplicationLayer::CRemoteDesktopOperation().Disconnect(streamHandle);
}

extern "C" KESTRION_API uint32_t Kestrion_RemoteDesktopMouseOperate(uint32_t streamHandle,
                                                                    const KestrionRemoteDesktopMouse* mouse)
{
    KST_RETURN_UNLESS_STARTED();
    if (streamHandle == kNoHandle) {
        KST_FAILED();
        return 3;
    }
    if (mouse == nullptr) {
        KST_FAILED();
        return 4;
    }
    // The event is copied into the internal record by size alone, with no test of its fields here.
    // The operation's code is returned to the host when it fails.
    ZEP_ApplicationLayer::tagRemoteDesktopMouse internal;
    std::memcpy(&internal, mouse, sizeof internal);
    const uint32_t result = ZEP_ApplicationLayer::CRemoteDesktopOperation().MouseOperate(streamHandle, &internal);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    return 0;
}
