// The operating system's clock, sleep, ids, last-error code, local time, file size
// and deletion, and a one-shot HTTP GET, behind one interface of static functions.
#pragma once
#include <cstdint>

namespace ZEP_System {

// Local time as eight 16-bit fields (milliseconds always 0).
struct tagSystemTime {
    uint16_t wYear;
    uint16_t wMonth;     // 1 to 12
    uint16_t wDayOfWeek; // 0 Sunday to 6 Saturday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

class CUtility {
public:
    static uint32_t GetLastError();
    static void Sleep(uint32_t milliseconds);
    // Milliseconds of the monotonic clock, cut to 32 bits (wraps after about 49.7 days).
    static uint32_t GetTickCount();
    static uint32_t GetCurrentProcessId();
    static uint32_t GetCurrentThreadId();
    static uint32_t GetLocalTime(tagSystemTime* time);
    static uint32_t RemoveFile(const char* path);
    static uint32_t GetFileSize(const char* path, uint64_t* size);
    // One GET of the URL into buffer; *length is the buffer's size on entry and the
    // number of bytes read on success. 0, 7 (no session) or 29 (open or read failed).
    static uint32_t GetHttpContent(const char* url, char* buffer, uint32_t* length);
    // Copies url into out (always terminated within size) with any user-info part
    // ("user:password@") replaced by "***@", for URLs that go into the log.
    static void MaskUrlUserInfo(const char* url, char* out, uint32_t size);

private:
    static uint32_t GetLastError_Window();
    static void Sleep_Window(uint32_t milliseconds);
    static uint32_t GetTickCount_Window();
    static uint32_t GetCurrentProcessId_Window();
    static uint32_t GetCurrentThreadId_Window();
    static uint32_t GetLocalTime_Window(tagSystemTime* time);
    static uint32_t RemoveFile_Window(const char* path);
    static uint32_t GetFileSize_Window(const char* path, uint64_t* size);
    static uint32_t GetHttpContent_Window(const char* url, char* buffer, uint32_t* length);
};

// Milliseconds since the previous call (0 on the first), correct across the
// tick count's wrap-around.
class CTickInterval {
public:
    CTickInterval() : m_dwLastTick(0), m_bStarted(0) {}
    uint32_t Interval();
    // The same with the current tick given by the caller.
    uint32_t Interval(uint32_t currentTick);

private:
    uint32_t m_dwLastTick;
    uint8_t m_bStarted;
};

} // namespace ZEP_System
