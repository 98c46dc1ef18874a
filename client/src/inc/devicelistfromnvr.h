// The detected-device list task of one recorder login: asks the recorder to refresh its
// list (remote command 11), then, pass after pass on a thread of its own, waits 2 s,
// downloads the list file (type 6) into the host's path and hands each 436-byte record
// of it to the host's callback, then one call without a record. A login holds at most
// one task; its logout and Kestrion_DetectDeviceListStop end it, also while it waits for
// a download that never ends.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kestrion.h"
#include "template/tthread.h"

namespace ZEP_ApplicationLayer {

class CClient;

class CDeviceListFromNVR {
public:
    static constexpr uint32_t kRecordSize = 436;
    static constexpr uint32_t kPathSize = 1024;
    static constexpr uint32_t kLocalPathSize = 256;
    static constexpr uint32_t kListFileType = 6;

    CDeviceListFromNVR();
    ~CDeviceListFromNVR();
    CDeviceListFromNVR(const CDeviceListFromNVR&) = delete;
    CDeviceListFromNVR& operator=(const CDeviceListFromNVR&) = delete;

    // 0 started; 0xFFFFFFFF the refresh command failed (nothing runs then).
    uint32_t Start(uint32_t dwLoginHandle, const char* pszPath, uint32_t dwPathLength);
    // The recorder was asked again to refresh its list: the passes count from 0 again.
    void Refreshed();
    // Set under the list's lock while the start's refresh command is out: a stop or a
    // logout that takes the task then leaves it to its start to end.
    bool m_bStarting = false;
    // Ends the task and waits for its thread; 0. Not from the task's own thread.
    uint32_t Stop();
    // Ends the passes without waiting: no callback follows.
    void Halt();
    void SetCallback(DetectDeviceListCallback pCallback, void* pUser);
    // Whether the calling thread is the task's (a record callback runs there).
    bool IsTaskThread() const;

    // One pass: 0 to go on, -1 to end the thread.
    int32_t RunTask();
    // 0, or -1, -2, -3 when the connect, the callback or the start of the download failed.
    int32_t DownLoadDetectListFile();
    // 0, or -4 when the file cannot be opened.
    int32_t AnalyzeDetectListFile();
    static void DownloadCallback(uint32_t dwHandle, const uint8_t* pData, uint32_t dwLength, void* pUser);

private:
    void Reset();
    // Waits up to ms for the stop; false once stopped.
    bool Pause(uint32_t dwMs);

    std::mutex m_Lock; // the completion flag, the callback and its user data
    std::condition_variable m_Wake;
    bool m_bCompleted; // the list download ended or failed
    char m_szPath[kPathSize];
    uint32_t m_dwPathLength;
    std::atomic<uint32_t> m_dwLoginHandle;
    DetectDeviceListCallback m_pCallback;
    void* m_pUser;
    std::atomic<uint32_t> m_dwRunning;
    std::atomic<uint32_t> m_dwPassCounter; // set to 0 by the start and every refresh; passes are not slowed
    std::atomic<std::thread::id> m_TaskThread;
    ZEP_System::TThread<CDeviceListFromNVR> m_Thread;
    friend class ZEP_System::TThread<CDeviceListFromNVR>;
};

// Opens the client for a list task (its login is up).
void OpenDeviceListTask(CClient* pClient);
// Closes the client for list tasks and ends and deletes its task, if it has one (the
// client's logout). From the task's own thread the ending goes to the destroyer; a task
// still starting is ended by its start.
void EndDeviceListTask(CClient* pClient);
// The bodies of the start, refresh and stop exports (see there for the results).
uint32_t StartDeviceListTask(CClient* pClient, uint32_t dwLoginHandle, const char* pszPath, uint32_t dwPathLength);
uint32_t RefreshDeviceListTask(CClient* pClient, uint32_t dwLoginHandle);
uint32_t StopDeviceListTask(CClient* pClient);

// Registers the destroyer's handler of a task ended from its own thread; 0 or 1.
uint32_t RegisterDeviceListServices();
void UnregisterDeviceListServices();

} // namespace ZEP_ApplicationLayer
