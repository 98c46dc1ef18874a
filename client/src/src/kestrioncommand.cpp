// The remote-command exports: one request and its one reply on the login's command
// session. They share one frame: started test (2), the export's own argument checks
// (4), the login handle and its client (18), the device-function check (10, 11), the
// exchange (19) and the reply's result word (0, else 20); the panel commands answer
// 1 for any failure past the checks and the data-size queries retry while busy.
#include <cstddef>
#include <cstring>
#include <utility>

#include "globalobject.h"
#include "kestrion.h"
#include "kestrionexport.h"
#include "remotecommandpacketdefine.h"
#include "trace.h"
#include "utility.h"

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::tagStreamLogSite;
using ZEP_NWCommunicationEngine::IPacketBase;
using namespace ZEP_NWRemoteCommand;

// The host fills and reads these records through the C interface, so their byte layout is part of
// the contract. Here 256 bytes lie between fileName at 4 and createTime at 260, and 16 more reach
// the end at 276. A changed field, order or packing stops the build instead of shifting data under
// a host built earlier.
static_assert(sizeof(KestrionImageCaptureInfo) == 276, "KestrionImageCaptureInfo layout");
static_assert(offsetof(KestrionImageCaptureInfo, fileName) == 4, "KestrionImageCaptureInfo layout");
static_assert(offsetof(KestrionImageCaptureInfo, createTime) == 260, "KestrionImageCaptureInfo layout");
// The three reserve words take 12 of the 16 bytes, which leaves 4 for status.
static_assert(sizeof(KestrionPanelStatus) == 16, "KestrionPanelStatus layout");
// control and keyBoardCode come before reserve at offset 8, and its three words end the record at
// 8 + 12 = 20.
static_assert(sizeof(KestrionPanelControl) == 20, "KestrionPanelControl layout");
static_assert(offsetof(KestrionPanelControl, reserve) == 8, "KestrionPanelControl layout");

namespace ZEP_ApplicationLayer {

// CheckStarted tells success by 0, so the comparison turns its code into a plain yes or no.
bool ExportLibraryStarted()
{
    return GetGlobalObject().GetClientService().CheckStarted() == 0;
}

// Turns a host's handle into a lease on its client. A failure is reported here and comes back as
// an empty lease, so callers test for nullptr and answer 18 without reporting it a second time.
CClientLease ExportClient(const tagStreamLogSite& site, uint32_t dwLoginHandle)
{
    CClientLease pClient;
    // The comparison is unsigned and comes before the cast to int32_t: a host's -1 arrives as
    // 0xFFFFFFFF and is refused here instead of reaching the client manager as a negative index.
    if (dwLoginHandle >= kLoginHandleCount) {
        KST_EXPORT_FAILED(site);
        return pClient;
    }
    // A zero code alone is not enough, since the lease must also hold a client. Either failure
    // takes the same way out.
    if (GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(dwLoginHandle), &pClient) != 0 ||
        pClient == nullptr) {
        KST_EXPORT_FAILED(site);
        // Empties the lease even if the lookup left something in it along with an error code,
        // because callers judge by the lease alone.
        pClient.Reset();
    }
    return pClient;
}

} // namespace ZEP_ApplicationLayer

namespace {

using ZEP_ApplicationLayer::ExportClient;
using ZEP_ApplicationLayer::ExportLibraryStarted;

// Device functions, by their index in the login reply's function table.
enum : uint32_t {
    // The numbers go to VersionCheck as they stand. Renumbering an entry would test a call against
    // another function of the device, so a new entry needs the device's own index and gaps in the
    // sequence must stay.
    kFunctionRemoteReboot = 0,
    kFunctionForceIFrame = 1,
    kFunctionClearAlarm = 2,
    kFunctionImageCapture = 3,
    kFunctionFileLock = 4,
    kFunctionRecordControl = 5,
    kFunctionAlarmoutControl = 6,
    kFunctionPtzControl = 7,
    kFunctionDataExistCheck = 8,
    kFunctionDiskGroupManage = 19,
    kFunctionDiskGroupManageMultiType = 23,
    kFunctionSetChromaDefault = 24,
    kFunctionPanel = 25,
};

// The value of the reply's result word that starts the retries in DataSizeQuery; its other
// non-zero values end the query with 20.
constexpr uint32_t kDeviceBusy = 2;
// With the pause below, the retries add up to 75 * 200 = 15000 ms of waiting, not counting the
// exchanges themselves.
constexpr uint32_t kBusyRetries = 75;
constexpr uint32_t kBusyPauseMs = 200;

// The length of a host text, counted no further than `size` (a text that does not
// fit a field of that size with its terminator gives size): never read past it.
size_t FieldLength(const char* text, size_t size)
{
    // A result equal to size means that no terminator was found within the field. For a field of 4
    // bytes "abc" gives 3 and fits, while "abcd" gives 4 and is refused, so callers test with >=
    // and not with >.
    return strnlen(text, size);
}

// Copies a terminated text into a field that holds it whole (checked before).
template <size_t N>
void PutText(char (&field)[N], const char* text)
{
    // The limit of N - 1 keeps the last byte for the terminator. A longer text would be cut
    // silently here, which is why the exports refuse it with FieldLength first.
    const size_t n = strnlen(text, N - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// Copies a reply's text into the host's field of N bytes, terminated.
template <size_t N, size_t M>
void TakeText(char (&out)[N], const char (&field)[M])
{
    // The smaller of the two sizes bounds both the read and the write. The last byte of the
    // reply's field is never read, so a field that came without a terminator cannot lead past its
    // end; a text too long for the host's field is cut.
    const size_t n = strnlen(field, (N < M ? N : M) - 1);
    std::memcpy(out, field, n);
    out[n] = '\0';
}

// Which device-function results end a call before the exchange.
constexpr uint32_t kAnyCheck = 0xFFFFFFFFu;

// The frame after the export's own checks: the client of the handle (18), the
// device-function check (its code when it is dwStopOn, or any code with kAnyCheck),
// the exchange (19). 0 once the reply is in, the client then in *ppClient when asked.
uint32_t CommandExchange(const tagStreamLogSite& site, uint32_t dwLoginHandle, uint32_t dwFunction,
                         IPacketBase& request, IPacketBase& reply, uint32_t dwStopOn = kAnyCheck,
                         CClientLease* ppClient = nullptr)
{
    // The lease is a local that lives across the check and the exchange, so the client stays held
    // while the call waits for its reply.
    CClientLease pClient = ExportClient(site, dwLoginHandle);
    if (pClient == nullptr)
        return 18;
    // The check runs whatever dwStopOn is; the next test decides whether its code matters. With
    // dwStopOn 11 a check of 10 still goes on to the exchange, and with dwStopOn 0 no code stops
    // the call, because a zero check never enters the branch.
    const uint32_t dwCheck = pClient->GetUser()->VersionCheck(dwFunction);
    if (dwCheck != 0 && (dwStopOn == kAnyCheck || dwCheck == dwStopOn))
        return dwCheck;
    // Zero says only that a reply arrived. Whether the device did what was asked is in the reply's
    // own result word, which the caller must still read.
    if (pClient->GetCommandClient()->Call(&request, &reply) != 0) {
        KST_EXPORT_FAILED(site);
        return 19;
    }
    // The lease is handed over on success only, so on a non-zero return the caller's lease is
    // unchanged. Without ppClient it ends with this function.
    if (ppClient != nullptr)
        *ppClient = std::move(pClient);
    return 0;
}

// A command whose reply carries only its result word: 0, 20, or the frame's code.
template <class TRequest, class TReply>
uint32_t PlainCommand(const tagStreamLogSite& site, uint32_t dwLoginHandle, uint32_t dwFunction, TRequest& request)
{
    // TReply appears in no parameter and cannot be deduced, so callers name both packet types.
    // Pairing a request with another command's reply would still compile.
    TReply reply;
    const uint32_t dwResult = CommandExchange(site, dwLoginHandle, dwFunction, request, reply);
    if (dwResult != 0)
        return dwResult;
    return reply.m_dwCmdReply == 0 ? 0 : 20;
}

// The panel frame: 4 for a null record (after the started test), 18 for the handle,
// the device-function code with a line of the export's own, and 1 for a failed
// exchange or a non-zero "Result".
template <class TRequest, class TReply>
uint32_t PanelCommand(const tagStreamLogSite& site, uint32_t dwLoginHandle, TRequest& request, TReply& reply)
{
    // These steps are written out here instead of going through CommandExchange because the codes
    // differ: a failed exchange must give 1 and not 19, and a failed function check is reported
    // before its code is returned.
    CClientLease pClient = ExportClient(site, dwLoginHandle);
    if (pClient == nullptr)
        return 18;
    const uint32_t dwCheck = pClient->GetUser()->VersionCheck(kFunctionPanel);
    if (dwCheck != 0) {
        KST_EXPORT_FAILED(site);
        return dwCheck;
    }
    // The order matters: m_dwResult is looked at only after Call has returned 0, so a reply that
    // was never filled does not decide the outcome.
    if (pClient->GetCommandClient()->Call(&request, &reply) != 0 || reply.m_dwResult != 0) {
        KST_EXPORT_FAILED(site);
        return 1;
    }
    return 0;
}

// Serves both panel requests that carry reserve words. Taking the array by reference with its
// length makes a record with another number of words fail to compile.
template <class TPacket>
void PutReserve(TPacket& packet, const uint32_t (&reserve)[3])
{
    for (int32_t i = 0; i < 3; ++i)
        packet.m_Reserve[i] = reserve[i];
}

// Both data-size queries; bMultiType chooses request 186, device function 23 and the
// StreamType range 1 to 31 (unsigned) in place of 114, 19 and 1 to 6 (signed).
uint32_t DataSizeQuery(const tagStreamLogSite& site, bool bMultiType, uint32_t dwLoginHandle, uint32_t dwChannelBits,
                       uint32_t dwDiskGroupType, uint32_t dwStreamType, const char* pszStartTime,
                       const char* pszEndTime, uint32_t dwUserData, uint32_t* pdwDataSize)
{
    // The trace comes before the started test and the argument checks, so refused calls are traced
    // too. That is why null texts are replaced here: a null pointer for %s is undefined.
    ZEP_System::Trace("[Brannock] %s %s %d channelbits:0x%x   diskgrouptype:%d starttime:%s      endtime:%s.\n",
                      site.pszFile, ZEP_System::CFuncName(site.pszFunction).c_str(), __LINE__, dwChannelBits,
                      static_cast<int32_t>(dwDiskGroupType), pszStartTime != nullptr ? pszStartTime : "(null)",
                      pszEndTime != nullptr ? pszEndTime : "(null)");
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    // The pointers are tested before anything is read or written through them. Up to the end of
    // the argument checks below, *pdwDataSize keeps the host's value.
    if (pszStartTime == nullptr || pszEndTime == nullptr || pdwDataSize == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    // The two queries differ in range as well as in request: StreamType 7 passes for the
    // multi-type query and fails for the single one. 0xFFFFFFFF fails both ways, as a number above
    // 31 or as -1.
    const auto streamTypeOk = [&] {
        return bMultiType ? dwStreamType >= 1 && dwStreamType <= 31
                          : static_cast<int32_t>(dwStreamType) >= 1 && static_cast<int32_t>(dwStreamType) <= 6;
    };
    // The signed view makes a host's negative number fail the lower bound; 0xFFFFFFFF is -1 here.
    const int32_t nDiskGroupType = static_cast<int32_t>(dwDiskGroupType);
    if (nDiskGroupType < 1 || nDiskGroupType > 4 || !streamTypeOk()) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    // Both packets are built although one is sent, which lets the code below choose between them
    // once, by reference. From here on the host's size is set to 0, so a call that fails later
    // leaves 0 and not an old value.
    CPacketRemoteGetDataSize single;
    CPacketRemoteGetDataSizeMultiType multi;
    *pdwDataSize = 0;
    // The handle is tested ahead of the text lengths, so a call with both a bad handle and an
    // overlong time answers 18 and not 4. CommandExchange tests the handle again when it takes the
    // client.
    if (dwLoginHandle >= ZEP_ApplicationLayer::kLoginHandleCount) {
        KST_EXPORT_FAILED(site);
        return 18;
    }
    // One size stands for the start and end fields of both packets. They have to stay equal, or a
    // text that passes this test could be cut by PutText in a smaller field.
    constexpr size_t kTimeField = sizeof(single.m_szStartTime);
    if (!streamTypeOk() || FieldLength(pszStartTime, kTimeField) >= kTimeField ||
        FieldLength(pszEndTime, kTimeField) >= kTimeField) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    // A generic lambda, because the two packet types share their field names but are filled as
    // their own types; IPacketBase is used only for sending.
    const auto fill = [&](auto& request) {
        request.m_dwChannelBits = dwChannelBits;
        request.m_dwDiskGroupType = dwDiskGroupType;
        request.m_dwStreamType = dwStreamType;
        request.m_dwUserData = dwUserData;
        PutText(request.m_szStartTime, pszStartTime);
        PutText(request.m_szEndTime, pszEndTime);
    };
    fill(single);
    fill(multi);
    // The casts give both arms of the conditional one type, so the result is a reference to the
    // chosen packet and not a copy.
    IPacketBase& request = bMultiType ? static_cast<IPacketBase&>(multi) : static_cast<IPacketBase&>(single);
    CPacketRemoteGetDataSizeReply reply;
    // Asked back from CommandExchange so that the retries use the same client without a new handle
    // lookup, and so that it stays held through the pauses.
    CClientLease pClient;
    const uint32_t dwResult =
        CommandExchange(site, dwLoginHandle, bMultiType ? kFunctionDiskGroupManageMultiType : kFunctionDiskGroupManage,
                        request, reply, kAnyCheck, &pClient);
    if (dwResult != 0)
        return dwResult;
    // The device may stay busy for a while; the last answer decides, so a value that
    // comes with the last retry is not lost.
    for (uint32_t dwRetry = 0; reply.m_dwCmdReply == kDeviceBusy && dwRetry < kBusyRetries; ++dwRetry) {
        // The pause blocks the host's calling thread, so a device that stays busy keeps the export
        // from returning for at least 15 seconds.
        ZEP_System::CUtility::Sleep(kBusyPauseMs);
        // Each retry starts with a fresh reply, so nothing from the busy answer is carried into
        // the next one.
        reply = CPacketRemoteGetDataSizeReply();
        // A failed exchange ends the retries at once with 19; only a busy answer is worth another
        // try.
        if (pClient->GetCommandClient()->Call(&request, &reply) != 0) {
            KST_EXPORT_FAILED(site);
            return 19;
        }
    }
    // Still busy after the first exchange and 75 retries, 76 in all. Busy keeps its own code 2
    // here, so this test must stay ahead of the general one that answers 20.
    if (reply.m_dwCmdReply == kDeviceBusy) {
        KST_EXPORT_FAILED(site);
        return 2;
    }
    if (reply.m_dwCmdReply != 0)
        return 20;
    *pdwDataSize = reply.m_dwDataSize;
    return 0;
}

} // namespace

// ---- device and recording control ---------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_DeviceControl(uint32_t loginHandle, uint32_t operation)
{
    // Each export makes its own site and passes it down, so the shared helpers report a failure
    // under the export that was called and not under themselves.
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    // Tested as a signed number, so 0 and a host's negative values fail the lower bound; the
    // request still carries the word as it was given.
    const int32_t nOperation = static_cast<int32_t>(operation);
    if (nOperation < 1 || nOperation > 29) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CPacketRemoteReboot request;
    CPacketRemoteRebootReply reply;
    request.m_dwOperationCode = operation;
    // The device function is checked always, but holds the request back only for
    // operation 5 on a device whose record is lower than the library's.
    const uint32_t dwResult =
        CommandExchange(site, loginHandle, kFunctionRemoteReboot, request, reply, nOperation == 5 ? 11 : 0);
    // For operation 5 a check of 11 comes out here and nothing has been sent. For the others
    // dwStopOn is 0, so what comes out is 18 or 19.
    if (dwResult != 0)
        return dwResult;
    return reply.m_dwCmdReply == 0 ? 0 : 20;
}

// The channel goes out as given, with no range test on this side; a device that refuses it shows
// up as 20.
extern "C" KESTRION_API uint32_t Kestrion_ForceIFrame(uint32_t loginHandle, uint32_t channel)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketRemoteForceIFrame request;
    request.m_dwChannel = channel;
    return PlainCommand<CPacketRemoteForceIFrame, CPacketRemoteForceIFrameReply>(site, loginHandle,
                                                                                kFunctionForceIFrame, request);
}

// Neither the channel nor the record type is tested here, so 4 is not among this export's own
// answers.
extern "C" KESTRION_API uint32_t Kestrion_RecordControl(uint32_t loginHandle, uint32_t channel, uint32_t recordType)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketRemoteRecordControl request;
    request.m_dwChannel = channel;
    request.m_dwRecordType = recordType;
    return PlainCommand<CPacketRemoteRecordControl, CPacketRemoteRecordControlReply>(site, loginHandle,
                                                                                    kFunctionRecordControl, request);
}

// The operation must be 0 or 1 and the name must fit the request's field whole. Both are settled
// before the handle is looked at, so a bad argument gives 4 even with a bad handle.
extern "C" KESTRION_API uint32_t Kestrion_FileLock(uint32_t loginHandle, const char* fileName, uint32_t operation)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (operation > 1) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CPacketRemoteFileLock request;
    // The null test has to stand first, since FieldLength reads through the pointer. An empty name
    // passes, with length 0.
    if (fileName == nullptr || FieldLength(fileName, sizeof request.m_szFileName) >= sizeof request.m_szFileName) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    PutText(request.m_szFileName, fileName);
    request.m_dwOperationCode = operation;
    return PlainCommand<CPacketRemoteFileLock, CPacketRemoteFileLockReply>(site, loginHandle, kFunctionFileLock,
                                                                          request);
}

// Gives two separate answers: the return value tells whether the query worked, and *result carries
// what the device found. *result is written on a return of 0 only, so a host must look at the
// return value first.
extern "C" KESTRION_API uint32_t Kestrion_DataExistCheck(uint32_t loginHandle, uint32_t channel, uint32_t majorType,
                                                         uint32_t minorType, const char* yearMonth, uint32_t* result)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketDataExistCheck request;
    // The request is built before this test because its field gives the size limit for yearMonth.
    // The short circuit keeps a null text away from FieldLength.
    if (result == nullptr || yearMonth == nullptr ||
        FieldLength(yearMonth, sizeof request.m_szYearMonth) >= sizeof request.m_szYearMonth) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    request.m_dwChannel = channel;
    request.m_dwMajorType = majorType;
    request.m_dwMinorType = minorType;
    PutText(request.m_szYearMonth, yearMonth);
    CPacketDataExistCheckReply reply;
    const uint32_t dwResult = CommandExchange(site, loginHandle, kFunctionDataExistCheck, request, reply);
    if (dwResult != 0)
        return dwResult;
    if (reply.m_dwCmdReply != 0)
        return 20;
    *result = reply.m_dwResult;
    return 0;
}

// ---- alarms --------------------------------------------------------------------------------

namespace {

// Both state reads: "Reserved" 0 out, "ChanNum" and "StateBits" back.
template <class TRequest, class TReply>
uint32_t AlarmStateGet(const tagStreamLogSite& site, uint32_t dwLoginHandle, uint32_t* pdwChannelCount,
                       uint32_t* pdwStateBits)
{
    // The started test comes before the pointer checks, so a library that is not started answers
    // for that first, even when the pointers are null.
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (pdwChannelCount == nullptr || pdwStateBits == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    // The two host values are written together after the result word has been checked, so on
    // failure both keep what they held.
    TRequest request;
    TReply reply;
    request.m_dwReserved = 0;
    const uint32_t dwResult = CommandExchange(site, dwLoginHandle, kFunctionAlarmoutControl, request, reply);
    if (dwResult != 0)
        return dwResult;
    if (reply.m_dwCmdReply != 0)
        return 20;
    *pdwChannelCount = reply.m_dwChanNum;
    *pdwStateBits = reply.m_dwStateBits;
    return 0;
}

} // namespace

// A plain command: channel and alarm type are passed on untested, and the device's result word
// decides between 0 and 20.
extern "C" KESTRION_API uint32_t Kestrion_AlarmClear(uint32_t loginHandle, uint32_t channel, uint32_t alarmType)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketRemoteAlarmClear request;
    request.m_dwChannel = channel;
    request.m_dwAlarmType = alarmType;
    return PlainCommand<CPacketRemoteAlarmClear, CPacketRemoteAlarmClearReply>(site, loginHandle, kFunctionClearAlarm,
                                                                              request);
}

extern "C" KESTRION_API uint32_t Kestrion_AlarmoutControl(uint32_t loginHandle, uint32_t channel, uint32_t switchValue)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketRemoteAlarmoutControl request;
    request.m_dwChannel = channel;
    request.m_dwSwitch = switchValue;
    return PlainCommand<CPacketRemoteAlarmoutControl, CPacketRemoteAlarmoutControlReply>(
        site, loginHandle, kFunctionAlarmoutControl, request);
}

// The alarm-in and alarm-out reads differ only in their packet types; the checks, the writing of
// the results and the codes are those of AlarmStateGet.
extern "C" KESTRION_API uint32_t Kestrion_AlarminStateGet(uint32_t loginHandle, uint32_t* channelCount,
                                                          uint32_t* stateBits)
{
    return AlarmStateGet<CPacketRemoteAlarminStateGet, CPacketRemoteAlarminStateGetReply>(
        KST_EXPORT_SITE, loginHandle, channelCount, stateBits);
}

extern "C" KESTRION_API uint32_t Kestrion_AlarmoutStateGet(uint32_t loginHandle, uint32_t* channelCount,
                                                           uint32_t* stateBits)
{
    return AlarmStateGet<CPacketRemoteAlarmoutStateGet, CPacketRemoteAlarmoutStateGetReply>(
        KST_EXPORT_SITE, loginHandle, channelCount, stateBits);
}

// ---- image capture and pan-tilt-zoom ---------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_ImageCapture(uint32_t loginHandle, uint32_t channel, uint32_t imageFormat,
                                                       KestrionImageCaptureInfo* info)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketRemoteImageCapture request;
    CPacketRemoteImageCaptureReply reply;
    // The signed view turns a value such as 0xFFFFFFFF into -1, which fails the lower bound of 1
    // to 4.
    const int32_t nFormat = static_cast<int32_t>(imageFormat);
    if (nFormat < 1 || nFormat > 4 || info == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    request.m_dwChannel = channel;
    request.m_dwImageFormat = imageFormat;
    const uint32_t dwResult = CommandExchange(site, loginHandle, kFunctionImageCapture, request, reply);
    if (dwResult != 0)
        return dwResult;
    if (reply.m_dwCmdReply != 0)
        return 20;
    // The host's record is touched only from here on, after the result word was 0, so a failed
    // capture leaves it as it was.
    info->fileSize = reply.m_dwFileSize;
    TakeText(info->fileName, reply.m_szFileName);
    TakeText(info->createTime, reply.m_szCreateTime);
    return 0;
}

// The meaning of the four parameters is left to the device: they are copied through untested. The
// command travels in the request's m_dwImageFormat, so that field must not be taken for an image
// format here.
extern "C" KESTRION_API uint32_t Kestrion_PTZControl(uint32_t loginHandle, uint32_t channel, uint32_t command,
                                                     uint32_t param1, uint32_t param2, uint32_t param3,
                                                     uint32_t param4)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketPtzControl request;
    request.m_dwChannel = channel;
    request.m_dwImageFormat = command;
    request.m_dwParam1 = param1;
    request.m_dwParam2 = param2;
    request.m_dwParam3 = param3;
    request.m_dwParam4 = param4;
    return PlainCommand<CPacketPtzControl, CPacketPtzControlReply>(site, loginHandle, kFunctionPtzControl, request);
}

// ---- disk groups, screen split, chroma ----------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_DiskGroupManage(uint32_t loginHandle, int32_t operation, uint32_t param1,
                                                          uint32_t param2, uint32_t param3)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    // The operation is already signed in this export's signature, so negative values fail the
    // lower bound without a cast; it is made unsigned for the packet afterwards.
    if (operation < 1 || operation > 9) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CPacketRemoteDiskGroupManage request;
    request.m_dwOperationCode = static_cast<uint32_t>(operation);
    request.m_dwParam1 = param1;
    request.m_dwParam2 = param2;
    request.m_dwParam3 = param3;
    return PlainCommand<CPacketRemoteDiskGroupManage, CPacketRemoteDiskGroupManageReply>(
        site, loginHandle, kFunctionDiskGroupManage, request);
}

// Checks its arguments before the started test.
extern "C" KESTRION_API uint32_t Kestrion_SetScreenSplitMode(uint32_t loginHandle, uint32_t screenDev,
                                                             uint32_t splitNum, const uint32_t* chanList)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    // The upper bound protects the request's text as well as the reading of chanList: each channel
    // takes one character there.
    if (splitNum == 0 || splitNum > 16) {
        ZEP_System::Trace("Kestrion_SetScreenSplitMode parameter dwSplitNum %d error\n", static_cast<int32_t>(splitNum));
        return 4;
    }
    if (chanList == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    // Each entry is first tested for range and then against the later ones, so a pair is compared
    // once. {3, 5, 3} stops at i = 0, j = 2. With 16 entries the two rules together mean that each
    // of 0 to 15 appears exactly once.
    for (uint32_t i = 0; i < splitNum; ++i) {
        if (chanList[i] >= 16) {
            ZEP_System::Trace("Kestrion_SetScreenSplitMode parameter ChanList[%d] %d error\n", static_cast<int32_t>(i),
                              static_cast<int32_t>(chanList[i]));
            return 4;
        }
        for (uint32_t j = i + 1; j < splitNum; ++j) {
            if (chanList[i] == chanList[j]) {
                ZEP_System::Trace("Kestrion_SetScreenSplitMode parameter ChanList[%d] ChanList[%d] is equal\n",
                                  static_cast<int32_t>(i), static_cast<int32_t>(j));
                return 4;
            }
        }
    }
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketSetScreenSplitMode request;
    CPacketSetScreenSplitModeReply reply;
    request.m_dwScreenDev = screenDev;
    request.m_dwSplitNum = splitNum;
    // One character per channel, counted up from '0' without a change to letters or two digits: 9
    // gives '9', 10 gives ':' and 15 gives '?'. The list {3, 0, 12} goes out as "30<".
    for (uint32_t i = 0; i < splitNum; ++i)
        request.m_szChanList[i] = static_cast<char>('0' + chanList[i]);
    // With 16 channels the terminator lands at index 16, so the field needs at least 17 bytes.
    request.m_szChanList[splitNum] = '\0';
    const uint32_t dwResult = CommandExchange(site, loginHandle, kFunctionClearAlarm, request, reply);
    if (dwResult != 0)
        return dwResult;
    if (reply.m_dwCmdReply != 0) {
        ZEP_System::Trace("Kestrion_SetScreenSplitMode call reply %d error\n", static_cast<int32_t>(reply.m_dwCmdReply));
        return 20;
    }
    return 0;
}

// Channel and time section go out untested; a refusal by the device comes back as 20.
extern "C" KESTRION_API uint32_t Kestrion_SetChromaDefault(uint32_t loginHandle, uint32_t channel,
                                                           uint32_t timeSection)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    CPacketRemoteSetImageChromaDefault request;
    request.m_dwChannel = channel;
    request.m_dwTimeSection = timeSection;
    return PlainCommand<CPacketRemoteSetImageChromaDefault, CPacketRemoteSetImageChromaDefaultReply>(
        site, loginHandle, kFunctionSetChromaDefault, request);
}

// ---- front panel ------------------------------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_PanelGetStatus(uint32_t loginHandle, KestrionPanelStatus* status)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (status == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CPacketPanelGetStatusRequest request;
    CPacketPanelGetStatusReply reply;
    const uint32_t dwResult = PanelCommand(site, loginHandle, request, reply);
    if (dwResult != 0)
        return dwResult;
    // Reached only after both the exchange and m_dwResult were good, so on any other return the
    // host's record is unchanged.
    status->status = reply.m_dwStatus;
    for (int32_t i = 0; i < 3; ++i)
        status->reserve[i] = reply.m_Reserve[i];
    return 0;
}

// The host's record is only read. The reply is needed by PanelCommand for its m_dwResult and
// nothing else is taken from it, so the frame's code is returned directly.
extern "C" KESTRION_API uint32_t Kestrion_PanelSetStatus(uint32_t loginHandle, const KestrionPanelStatus* status)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (status == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CPacketPanelSetStatusRequest request;
    CPacketPanelSetStatusReply reply;
    request.m_dwStatus = status->status;
    PutReserve(request, status->reserve);
    return PanelCommand(site, loginHandle, request, reply);
}

// Sends the control word and the key code together, without a range test on either; a refusal by
// the device cannot be told from a failed exchange, as both give 1.
extern "C" KESTRION_API uint32_t Kestrion_PanelControl(uint32_t loginHandle, const KestrionPanelControl* control)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (control == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CPacketPanelControlRequest request;
    CPacketPanelControlReply reply;
    request.m_dwControl = control->control;
    request.m_dwKeyBoardCode = control->keyBoardCode;
    PutReserve(request, control->reserve);
    return PanelCommand(site, loginHandle, request, reply);
}

// ---- data sizes ----------------------------------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_GetDataSize(uint32_t loginHandle, uint32_t channelBits,
                                                      uint32_t diskGroupType, uint32_t streamType,
                                                      const char* startTime, const char* endTime, uint32_t userData,
                                                      uint32_t* dataSize)
{
    // The flag false selects the single-type request with StreamType 1 to 6. The call may block
    // through the busy retries.
    return DataSizeQuery(KST_EXPORT_SITE, false, loginHandle, channelBits, diskGroupType, streamType, startTime,
                         endTime, userData, dataSize);
}

extern "C" KESTRION_API uint32_t Kestrion_GetMultiTypeDataSize(uint32_t loginHandle, uint32_t channelBits,
                                                               uint32_t diskGroupType, uint32_t streamType,
                                                               const char* startTime, const char* endTime,
                                                               uint32_t userData, uint32_t* dataSize)
{
    // The same query with the flag set, for StreamType up to 31; checks, retries and codes are
    // otherwise shared, so a change in DataSizeQuery affects both exports.
    return DataSizeQuery(KST_EXPORT_SITE, true, loginHandle, channelBits, diskGroupType, streamType, startTime,
                         endTime, userData, dataSize);
}
