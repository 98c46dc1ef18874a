/*
 * Wraps system services: errno, sleep, ticks, ids, local time, file size and removal, an HTTP GET
 * and the masking of URL credentials. Most public functions of CUtility pass on to a _Window
 * variant, which here is built on POSIX calls and, for HTTP, on libcurl. GetLastError reads errno,
 * so Sleep and the failure paths of unlink and stat restore it before they return. The HTTP path
 * runs through two libcurl callbacks that share one tagHttpSink and write straight into the
 * caller's buffer.
 */
#include "utility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "trace.h"

namespace ZEP_System {

uint32_t CUtility::GetLastError()
{
    return GetLastError_Window();
}

void CUtility::Sleep(uint32_t milliseconds)
{
    Sleep_Window(milliseconds);
}

uint32_t CUtility::GetTickCount()
{
    return GetTickCount_Window();
}

uint32_t CUtility::GetCurrentProcessId()
{
    return GetCurrentProcessId_Window();
}

uint32_t CUtility::GetCurrentThreadId()
{
    return GetCurrentThreadId_Window();
}

uint32_t CUtility::GetLocalTime(tagSystemTime* time)
{
    return GetLocalTime_Window(time);
}

uint32_t CUtility::RemoveFile(const char* path)
{
    return RemoveFile_Window(path);
}

uint32_t CUtility::GetFileSize(const char* path, uint64_t* size)
{
    if (path == nullptr) {
        KST_FAILED();
        return 1;
    }
    return GetFileSize_Window(path, size);
}

// On entry *length is the size of buffer, on success the length of the text without its final
// zero. A size of 0 is refused because that zero needs one byte. On failure *length is unchanged,
// and buffer may already hold part of a page with no terminator.
uint32_t CUtility::GetHttpContent(const char* url, char* buffer, uint32_t* length)
{
    if (url == nullptr || buffer == nullptr || length == nullptr || *length == 0) {
        KST_FAILED();
        return 29;
    }
    return GetHttpContent_Window(url, buffer, length);
}

// ---------------------------------------------------------------------------
// Platform variants

uint32_t CUtility::GetLastError_Window()
{
    return static_cast<uint32_t>(errno);
}

void CUtility::Sleep_Window(uint32_t milliseconds)
{
    // 2500 ms become 2 s and 500,000,000 ns. A signal cuts nanosleep short and leaves the
    // remaining time in wanted, so the loop sleeps just the rest.
    timespec wanted{};
    wanted.tv_sec = static_cast<time_t>(milliseconds / 1000);
    wanted.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    int saved = errno;
    while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
    }
    errno = saved;
}

uint32_t CUtility::GetTickCount_Window()
{
    // The monotonic clock does not jump when the system time is set, so differences between ticks
    // stay right.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms); // cut to 32 bits: wraps like the system tick count
}

uint32_t CUtility::GetCurrentProcessId_Window()
{
    return static_cast<uint32_t>(::getpid());
}

uint32_t CUtility::GetCurrentThreadId_Window()
{
    return static_cast<uint32_t>(::gettid());
}

uint32_t CUtility::GetLocalTime_Window(tagSystemTime* time)
{
    if (time == nullptr)
        return 1;
    time_t now = ::time(nullptr);
    if (now == static_cast<time_t>(-1))
        return 1;
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr)
        return 1;
    // tm counts years from 1900 and months from 0; time() gives whole seconds, so the milliseconds
    // are 0.
    time->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->wDay = static_cast<uint16_t>(local.tm_mday);
    time->wHour = static_cast<uint16_t>(local.tm_hour);
    time->wMinute = static_cast<uint16_t>(local.tm_min);
    time->wSecond = static_cast<uint16_t>(local.tm_sec);
    time->wMilliseconds = 0;
    return 0;
}

uint32_t CUtility::RemoveFile_Window(const char* path)
{
    if (path == nullptr || ::unlink(path) != 0) {
        int error = path == nullptr ? EINVAL : errno;
        ::ZEP_System::TraceLocal("[Brannock] %s %s %d Failed syserr:%d\n", __FILE__, "ZEP_System::CUtility::RemoveFile",
                                 __LINE__, error);
        errno = error;
        return 1;
    }
    return 0;
}

// size may be null, for a caller that just wants to know whether path names something other than a
// directory. It is written only on success.
uint32_t CUtility::GetFileSize_Window(const char* path, uint64_t* size)
{
    struct stat info {};
    if (::stat(path, &info) != 0) {
        int error = errno;
        KST_SYSERR(error);
        errno = error;
        return 1;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        KST_SYSERR(EISDIR);
        return 1;
    }
    if (size != nullptr)
        *size = static_cast<uint64_t>(info.st_size);
    return 0;
}

// ---------------------------------------------------------------------------
// HTTP GET

namespace {

// Bounds that keep a dead or stalled device from holding the caller for ever.
const long kHttpConnectTimeoutMs = 10000;
const long kHttpLowSpeedBytes = 1;   // below this many bytes per second ...
const long kHttpLowSpeedSeconds = 10; // ... for this long, the transfer is given up
const long kHttpMaxRedirects = 5;

// State shared by the two callbacks during one transfer. used stays at or below capacity, so the
// byte held back has room for the final zero.
struct tagHttpSink {
    char* buffer;
    size_t capacity; // bytes the text may take (the buffer's size less one)
    size_t used;
    bool full;       // the text filled the buffer and the rest was refused
    bool body;       // the final response's headers (or body bytes) have arrived
    long status;
};

// With a 100-byte buffer capacity is 99: at used 90, a 20-byte chunk adds 9 and returns 0, which
// libcurl reports as CURLE_WRITE_ERROR. GetHttpContent_Window accepts that error when full is set,
// so a long page comes back cut off, as a success. A page of exactly 99 bytes fits without setting
// full.
size_t HttpWrite(char* data, size_t size, size_t count, void* user)
{
    tagHttpSink* sink = static_cast<tagHttpSink*>(user);
    size_t bytes = size * count;
    sink->body = true;
    size_t room = sink->capacity - sink->used;
    size_t take = bytes < room ? bytes : room;
    if (take > 0) {
        memcpy(sink->buffer + sink->used, data, take);
        sink->used += take;
    }
    if (take < bytes) {
        sink->full = true;
        return 0; // ends the transfer: the buffer holds all it can
    }
    return bytes;
}

// libcurl calls this for each header line of each response, redirects included. A status line with
// 302 sets status to 302, and the empty line after those headers then leaves body false. body only
// decides which failure line is traced.
size_t HttpHeader(char* data, size_t size, size_t count, void* user)
{
    tagHttpSink* sink = static_cast<tagHttpSink*>(user);
    size_t bytes = size * count;
    if (bytes >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        const char* p = static_cast<const char*>(memchr(data, ' ', bytes));
        long status = 0;
        if (p != nullptr) {
            for (++p; p < data + bytes && *p >= '0' && *p <= '9'; ++p)
                status = status * 10 + (*p - '0');
        }
        sink->status = status;
    } else if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n')) {
        // End of one response's headers; a redirect is followed, anything else is the page.
        if (sink->status < 300 || sink->status >= 400 || sink->status == 304)
            sink->body = true;
    }
    return bytes;
}

// Has to run before the first easy handle is made; call_once keeps threads that arrive together
// from running the global setup twice.
void HttpGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

uint32_t CUtility::GetHttpContent_Window(const char* url, char* buffer, uint32_t* length)
{
    // The URL is taken before anything is written, so buffer may also hold the URL.
    std::string target(url);
    // A single backslash after http: is turned into two slashes; text with two backslashes is left
    // as it is.
    if (target.compare(0, 6, "http:\\") == 0 && target.compare(0, 7, "http:\\\\") != 0)
        target.replace(0, 6, "http://");

    HttpGlobalInit();
    CURL* session = curl_easy_init();
    if (session == nullptr) {
        Trace("Quellum GetHttpContent InternetOpen Failed:%d.\n", static_cast<int>(GetLastError()));
        return 7;
    }

    tagHttpSink sink{buffer, static_cast<size_t>(*length) - 1, 0, false, false, 0};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");

    curl_easy_setopt(session, CURLOPT_URL, target.c_str());
    curl_easy_setopt(session, CURLOPT_USERAGENT, "HTTP Downloader");
    curl_easy_setopt(session, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(session, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(session, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(session, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes, so a reply cannot lead the fetch to a local file
    // or another protocol.
    curl_easy_setopt(session, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(session, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(session, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
    curl_easy_setopt(session, CURLOPT_CONNECTTIMEOUT_MS, kHttpConnectTimeoutMs);
    curl_easy_setopt(session, CURLOPT_LOW_SPEED_LIMIT, kHttpLowSpeedBytes);
    curl_easy_setopt(session, CURLOPT_LOW_SPEED_TIME, kHttpLowSpeedSeconds);
    curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, &HttpWrite);
    curl_easy_setopt(session, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(session, CURLOPT_HEADERFUNCTION, &HttpHeader);
    curl_easy_setopt(session, CURLOPT_HEADERDATA, &sink);

    CURLcode code = curl_easy_perform(session);
    // The list must stay alive until the transfer is over, as libcurl does not copy it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(session);

    // The HTTP status is not tested, so an error page such as a 404 counts as content and returns
    // 0.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.full)) {
        if (sink.body)
            Trace("Quellum GetHttpContent InternetReadFile Failed:%d.\n", static_cast<int>(code));
        else
            Trace("Quellum GetHttpContent InternetOpenUrl Failed:%d.\n", static_cast<int>(code));
        return 29;
    }
    buffer[sink.used] = '\0';
    *length = static_cast<uint32_t>(sink.used);
    return 0;
}

// Puts *** in place of the user part of a URL. user:p@ss@host/a@b becomes ***@host/a@b: the search
// runs back from the end of the host part, so a password with an @ is covered whole and an @ in
// the path is ignored. A result that does not fit in size is cut and still terminated.
void CUtility::MaskUrlUserInfo(const char* url, char* out, uint32_t size)
{
    if (out == nullptr || size == 0)
        return;
    if (url == nullptr) {
        out[0] = '\0';
        return;
    }
    std::string text(url);
    size_t authority = text.find("://");
    authority = authority == std::string::npos ? 0 : authority + 3;
    size_t end = text.find_first_of("/?#\\", authority);
    if (end == std::string::npos)
        end = text.size();
    size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= authority && at < end)
        text.replace(authority, at - authority, "***");
    snprintf(out, size, "%s", text.c_str());
}

// ---------------------------------------------------------------------------

uint32_t CTickInterval::Interval()
{
    return Interval(CUtility::GetTickCount());
}

// The first call returns 0, having no earlier tick. From 4294967290 to 10 the subtraction gives
// 16. A gap longer than about 49.7 days loses its whole turns of the counter.
uint32_t CTickInterval::Interval(uint32_t currentTick)
{
    uint32_t elapsed = m_bStarted != 0 ? currentTick - m_dwLastTick : 0; // unsigned: right across the wrap
    m_dwLastTick = currentTick;
    m_bStarted = 1;
    return elapsed;
}

} // namespace ZEP_System
