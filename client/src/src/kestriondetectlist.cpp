// The detected-device list of a recorder: the task of one login and its four exports.
// The client holds its task pointer; every export reaches it under one lock, so that a
// start, a stop and a logout never take one task apart twice. The lock is never held
// across a device exchange or a join: one silent recorder stalls no other login.
#include "devicelistfromnvr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "kestrionexport.h"
#include "kestrionservice.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
constexpr uint32_t kRefreshOperation = 11;
constexpr uint32_t kPauseSteps = 20;
constexpr uint32_t kPauseStepMs = 100;
const char kRemoteName[] = "/tmp";

// The clients' task pointers, their open flags and the tasks' starting marks: read and
// changed under this lock, held for no exchange and no join.
std::mutex g_TaskLock;
// Tasks ended from their own thread, stopped and deleted by the destroyer.
std::mutex g_EndedLock;
std::vector<CDeviceListFromNVR*> g_Ended;

// Stops and deletes the tasks ended from their own threads (never run on one of them).
void CollectEndedTasks()
{
    std::vector<CDeviceListFromNVR*> ended;
    {
        std::lock_guard<std::mutex> guard(g_EndedLock);
        ended.swap(g_Ended);
    }
    for (CDeviceListFromNVR* task : ended) {
        task->Stop();
        delete task;
    }
}

class CDeviceListDestroy : public IDestroy {
public:
    uint32_t Destroy(const tagDestroyParameter* /*parameter*/) override
    {
        CollectEndedTasks();
        return 0;
    }
};

CDeviceListDestroy g_DeviceListDestroy;

// Stops and deletes a task taken from its client; from the task's own thread the
// destroyer does it.
uint32_t EndTask(CDeviceListFromNVR* task)
{
    if (task == nullptr)
        return 0;
    if (task->IsTaskThread()) {
        {
            std::lock_guard<std::mutex> guard(g_EndedLock);
            g_Ended.push_back(task);
        }
        tagDestroyParameter job;
        std::memset(&job, 0, sizeof job);
        job.m_adwWord[0] = eDestroyDeviceList;
        // The pass ends once the host's callback returns; the destroyer collects the thread.
        task->Halt();
        if (GetGlobalObject().GetDestroyer().Push(&job) != 0)
            KST_FAILED();
        return 0;
    }
    task->Stop();
    delete task;
    return 0;
}

// Takes the client's task away, under the list's lock; a task whose start is still out
// stays its start's to end (*pStarting then true, the result null).
CDeviceListFromNVR* TakeTaskLocked(CClient* pClient, bool* pStarting)
{
    CDeviceListFromNVR* task = pClient->GetDeviceListFromNVR();
    pClient->SetDeviceListFromNVR(nullptr);
    *pStarting = task != nullptr && task->m_bStarting;
    return *pStarting ? nullptr : task;
}

} // namespace

CDeviceListFromNVR::CDeviceListFromNVR() { Reset(); }

CDeviceListFromNVR::~CDeviceListFromNVR()
{
    m_dwRunning.store(0);
    m_Wake.notify_all();
    m_Thread.Stop();
}

void CDeviceListFromNVR::Reset()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bCompleted = false;
    std::memset(m_szPath, 0, sizeof m_szPath);
    m_dwPathLength = 0;
    m_dwLoginHandle.store(kNoHandle);
    m_pCallback = nullptr;
    m_pUser = nullptr;
    m_dwRunning.store(0);
    m_dwPassCounter.store(0);
    m_TaskThread.store(std::thread::id());
}

bool CDeviceListFromNVR::IsTaskThread() const { return m_TaskThread.load() == std::this_thread::get_id(); }

void CDeviceListFromNVR::SetCallback(DetectDeviceListCallback pCallback, void* pUser)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_pCallback = pCallback;
    m_pUser = pUser;
}

uint32_t CDeviceListFromNVR::Start(uint32_t dwLoginHandle, const char* pszPath, uint32_t dwPathLength)
{
    m_dwLoginHandle.store(dwLoginHandle);
    m_dwPathLength = dwPathLength;
    const size_t length = ::strnlen(pszPath, std::min<size_t>(dwPathLength, kPathSize - 1));
    std::memcpy(m_szPath, pszPath, length);
    m_szPath[length] = '\0';
    m_dwRunning.store(1);
    if (Kestrion_DeviceControl(dwLoginHandle, kRefreshOperation) != 0) {
        KST_FAILED();
        m_dwRunning.store(0);
        return kNoHandle;
    }
    if (m_Thread.Start(this) != 0)
        KST_FAILED();
    return 0;
}

void CDeviceListFromNVR::Refreshed() { m_dwPassCounter.store(0); }

void CDeviceListFromNVR::Halt()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_pCallback = nullptr;
    m_pUser = nullptr;
    m_dwRunning.store(0);
    m_Wake.notify_all();
}

uint32_t CDeviceListFromNVR::Stop()
{
    Halt();
    m_Thread.Stop();
    return 0;
}

bool CDeviceListFromNVR::Pause(uint32_t dwMs)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Wake.wait_for(lock, std::chrono::milliseconds(dwMs), [this] { return m_dwRunning.load() == 0; });
    return m_dwRunning.load() != 0;
}

int32_t CDeviceListFromNVR::RunTask()
{
    m_TaskThread.store(std::this_thread::get_id());
    for (uint32_t step = 0; step < kPauseSteps; ++step) {
        if (!Pause(kPauseStepMs)) {
            KST_FAILED();
            return -1;
        }
    }
    ZEP_System::Trace("[Velmarkit] %s %s %d Track(%d).\n", __FILE__, "CDeviceListFromNVR::RunTask", __LINE__,
                      static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
    if (DownLoadDetectListFile() == 0) {
        if (m_dwRunning.load() == 0) {
            KST_FAILED();
            return -1;
        }
        AnalyzeDetectListFile();
    }
    ZEP_System::Trace("[Velmarkit] %s %s %d Track(%d).\n", __FILE__, "CDeviceListFromNVR::RunTask", __LINE__,
                      static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
    if (m_dwRunning.load() == 0) {
        KST_FAILED();
        return -1;
    }
    return 0;
}

void CDeviceListFromNVR::DownloadCallback(uint32_t /*dwHandle*/, const uint8_t* pData, uint32_t dwLength, void* pUser)
{
    // The data go to the file by the download itself; the end and a failure end the wait.
    if (pData != nullptr && dwLength != 0xFFFFFFFFu)
        return;
    auto* task = static_cast<CDeviceListFromNVR*>(pUser);
    std::lock_guard<std::mutex> guard(task->m_Lock);
    task->m_bCompleted = true;
    task->m_Wake.notify_all();
}

int32_t CDeviceListFromNVR::DownLoadDetectListFile()
{
    tagFileTransferInfo info;
    std::memset(&info, 0, sizeof info);
    info.fileType = kListFileType;
    std::memcpy(info.remoteName, kRemoteName, sizeof kRemoteName);
    std::strncpy(info.localPath, m_szPath, kLocalPathSize - 1);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bCompleted = false;
    }
    uint32_t handle = kNoHandle;
    if (Kestrion_FileDownloadConnect(&handle, m_dwLoginHandle.load(), &info) != 0) {
        KST_FAILED();
        return -1;
    }
    if (Kestrion_FileDownloadCB(handle, &CDeviceListFromNVR::DownloadCallback, this) != 0) {
        KST_FAILED();
        Kestrion_FileDownloadDisconnect(handle);
        return -2;
    }
    if (Kestrion_FileDownloadControl(handle, 1) != 0) {
        KST_FAILED();
        Kestrion_FileDownloadDisconnect(handle);
        return -3;
    }
    {
        // Until the end, a failure, or the task's stop.
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Wake.wait(lock, [this] { return m_bCompleted || m_dwRunning.load() == 0; });
    }
    Kestrion_FileDownloadDisconnect(handle);
    return 0;
}

int32_t CDeviceListFromNVR::AnalyzeDetectListFile()
{
    // Read only, and never through a link planted at the path.
    const int fd = ::open(m_szPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        KST_SYSERR(errno);
        return -4;
    }
    tagDetectDeviceRecord record;
    for (;;) {
        std::memset(&record, 0, sizeof record);
        size_t got = 0;
        while (got < sizeof record) {
            const ssize_t done = ::read(fd, record.bytes + got, sizeof record - got);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                break;
            got += static_cast<size_t>(done);
        }
        if (got == 0)
            break;
        DetectDeviceListCallback callback = nullptr;
        void* user = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            callback = m_pCallback;
            user = m_pUser;
        }
        if (got == sizeof record)
            CallHost(callback, m_dwLoginHandle.load(), &record, user);
        if (got < sizeof record)
            break;
    }
    ::close(fd);
    DetectDeviceListCallback callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        callback = m_pCallback;
        user = m_pUser;
    }
    if (m_dwRunning.load() != 0)
        CallHost(callback, m_dwLoginHandle.load(), static_cast<const tagDetectDeviceRecord*>(nullptr), user);
    return 0;
}

void OpenDeviceListTask(CClient* pClient)
{
    std::lock_guard<std::mutex> guard(g_TaskLock);
    pClient->SetDeviceListOpen(true);
}

void EndDeviceListTask(CClient* pClient)
{
    CDeviceListFromNVR* task = nullptr;
    bool starting = false;
    {
        std::lock_guard<std::mutex> guard(g_TaskLock);
        pClient->SetDeviceListOpen(false);
        task = TakeTaskLocked(pClient, &starting);
    }
    EndTask(task);
}

// The start of a task: installed as starting under the lock, its refresh command sent
// without the lock, then kept only if no stop or logout took it meanwhile. 0, 13 a task
// runs, 18 the login is going or gone, 1 the command failed or a stop came first.
uint32_t StartDeviceListTask(CClient* pClient, uint32_t dwLoginHandle, const char* pszPath, uint32_t dwPathLength)
{
    auto* task = new CDeviceListFromNVR();
    {
        std::lock_guard<std::mutex> guard(g_TaskLock);
        const uint32_t refused =
            !pClient->IsDeviceListOpen() ? 18 : pClient->GetDeviceListFromNVR() != nullptr ? 13 : 0;
        if (refused != 0) {
            delete task;
            return refused;
        }
        task->m_bStarting = true;
        pClient->SetDeviceListFromNVR(task);
    }
    const uint32_t started = task->Start(dwLoginHandle, pszPath, dwPathLength);
    bool kept = false;
    bool open = false;
    {
        std::lock_guard<std::mutex> guard(g_TaskLock);
        task->m_bStarting = false;
        kept = pClient->GetDeviceListFromNVR() == task;
        open = pClient->IsDeviceListOpen();
        if (kept && started != 0)
            pClient->SetDeviceListFromNVR(nullptr);
    }
    if (kept && started == 0)
        return 0;
    // Not the task's thread: this waits for it (a callback it runs needs no list lock).
    EndTask(task);
    return started == 0 && !open ? 18 : 1;
}

// Sends the refresh command without the lock; the task, if it is still the client's,
// counts its passes again.
uint32_t RefreshDeviceListTask(CClient* pClient, uint32_t dwLoginHandle)
{
    CDeviceListFromNVR* task = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_TaskLock);
        task = pClient->GetDeviceListFromNVR();
    }
    if (task == nullptr || Kestrion_DeviceControl(dwLoginHandle, kRefreshOperation) != 0)
        return 1;
    std::lock_guard<std::mutex> guard(g_TaskLock);
    // Compared, not read: a task stopped meanwhile is not touched.
    if (pClient->GetDeviceListFromNVR() != task)
        return 1;
    task->Refreshed();
    return 0;
}

// Takes the task for the stop export: 0 when one was there (ended here, or by its own
// start when that is still out), 1 when none.
uint32_t StopDeviceListTask(CClient* pClient)
{
    CDeviceListFromNVR* task = nullptr;
    bool starting = false;
    {
        std::lock_guard<std::mutex> guard(g_TaskLock);
        task = TakeTaskLocked(pClient, &starting);
    }
    if (starting)
        return 0;
    if (task == nullptr)
        return 1;
    return EndTask(task);
}

uint32_t RegisterDeviceListServices()
{
    UnregisterDeviceListServices();
    if (GetGlobalObject().GetDestroyer().Register(eDestroyDeviceList, &g_DeviceListDestroy) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

void UnregisterDeviceListServices()
{
    while (GetGlobalObject().GetDestroyer().Unregister(eDestroyDeviceList) == 0) {
    }
    // A job the destroyer did not run before its stop leaves its tasks here.
    CollectEndedTasks();
}

} // namespace ZEP_ApplicationLayer

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::CDeviceListFromNVR;
using ZEP_ApplicationLayer::g_TaskLock;
using ZEP_ApplicationLayer::tagStreamLogSite;

namespace {

constexpr uint32_t kNoLogin = 0xFFFFFFFFu;

// The common head after the export's own argument tests: a lease on the client, or an
// empty one with the code in *result (18).
CClientLease ListClient(const tagStreamLogSite& site, uint32_t loginHandle, uint32_t* result)
{
    CClientLease client = ZEP_ApplicationLayer::ExportClient(site, loginHandle);
    if (client == nullptr)
        *result = 18;
    return client;
}

// The frame of the refresh and the stop: 2, 4 for 0xFFFFFFFF, 18; then use(site, client).
template <class TUse>
uint32_t TaskExport(const tagStreamLogSite& site, uint32_t loginHandle, TUse use)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (loginHandle == kNoLogin) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    uint32_t result = 0;
    CClientLease client = ListClient(site, loginHandle, &result);
    if (client == nullptr)
        return result;
    return use(site, client.get());
}

} // namespace

extern "C" KESTRION_API uint32_t Kestrion_DetectDeviceListStart(uint32_t loginHandle, const char* path,
                                                                uint32_t pathLength)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    // The download writes at most 255 characters of the path: a longer one would be read
    // from another file than the one written.
    if (loginHandle == kNoLogin || path == nullptr || pathLength == 0 ||
        ::strnlen(path, std::min<uint32_t>(pathLength, CDeviceListFromNVR::kLocalPathSize)) >=
            CDeviceListFromNVR::kLocalPathSize) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    uint32_t result = 0;
    CClientLease client = ListClient(site, loginHandle, &result);
    if (client == nullptr)
        return result;
    result = ZEP_ApplicationLayer::StartDeviceListTask(client.get(), loginHandle, path, pathLength);
    if (result != 0)
        KST_EXPORT_FAILED(site);
    return result;
}

extern "C" KESTRION_API uint32_t Kestrion_SetDetectDeviceListFromNVRCB(uint32_t loginHandle,
                                                                       DetectDeviceListCallback callback,
                                                                       void* userData)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (callback == nullptr) {
        KST_EXPORT_FAILED(site);
        return 3;
    }
    uint32_t result = 0;
    CClientLease client = ListClient(site, loginHandle, &result);
    if (client == nullptr)
        return result;
    std::lock_guard<std::mutex> guard(g_TaskLock);
    CDeviceListFromNVR* task = client->GetDeviceListFromNVR();
    if (task == nullptr) {
        KST_EXPORT_FAILED(site);
        return 1;
    }
    task->SetCallback(callback, userData);
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_DetectDeviceListRefresh(uint32_t loginHandle)
{
    return TaskExport(KST_EXPORT_SITE, loginHandle,
                      [loginHandle](const tagStreamLogSite& site, CClient* client) -> uint32_t {
                          if (ZEP_ApplicationLayer::RefreshDeviceListTask(client, loginHandle) != 0) {
                              KST_EXPORT_FAILED(site);
                              return 1;
                          }
                          return 0;
                      });
}

extern "C" KESTRION_API uint32_t Kestrion_DetectDeviceListStop(uint32_t loginHandle)
{
    return TaskExport(KST_EXPORT_SITE, loginHandle, [](const tagStreamLogSite& site, CClient* client) -> uint32_t {
        const uint32_t result = ZEP_ApplicationLayer::StopDeviceListTask(client);
        if (result != 0)
            KST_EXPORT_FAILED(site);
        return result;
    });
}
