/*
 * Parses a downloaded record-set file of fixed-width text fields into query nodes, and looks after
 * the temporary directory that holds such files. RecordSetLocalPath makes the directory on first
 * use and names a file in it after the handle. OpenRecordSetFile opens a path for reading, and
 * ReadRecordSet turns the count header and the records behind it into nodes. The directory name is
 * shared state under one mutex; RemoveRecordSetDirectory clears it, so the next RecordSetLocalPath
 * makes a new directory.
 */
#include "recordsetfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "trace.h"

namespace ZEP_NWHistoryQuery {

namespace {

// Each offset is the one before plus that field's width: 8 + 8 = 16, 16 + 15 = 31, 31 + 15 = 46.
// With the 32 bytes of size text the fields cover 78 bytes, so a record buffer must hold at least
// that many.
constexpr size_t kTypeOffset = 0, kChannelOffset = 8, kStartOffset = 16, kStopOffset = 31, kSizeOffset = 46;
constexpr size_t kNumberSize = 8, kTimeSize = 15, kDataSizeSize = 32;

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A time that fills all 15 bytes has no terminator in the file, so the copy is bounded by the
// field width as well as by the output. N must be at least 16 to keep a full time.
template <size_t N>
void CopyTime(char (&out)[N], const uint8_t* field)
{
    size_t n = 0;
    while (n < N - 1 && n < kTimeSize && field[n] != '\0')
        ++n;
    std::memcpy(out, field, n);
    out[n] = '\0';
}

std::mutex g_DirectoryLock;
std::string g_Directory; // under g_DirectoryLock

} // namespace

// Skips leading blanks, takes one optional sign and stops at the first non-digit or at the end of
// the field, so the field needs no terminator. "  -12x" gives -12, and a field without digits
// gives 0.
int32_t RecordSetDecimal(const uint8_t* field, size_t size)
{
    size_t i = 0;
    while (i < size && IsSpace(field[i]))
        ++i;
    bool negative = false;
    if (i < size && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < size && field[i] >= '0' && field[i] <= '9'; ++i) {
        // The value is at most 2147483648 before this step, so ten times it plus a digit stays far
        // inside int64_t.
        value = value * 10 + (field[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1; // saturated; further digits change nothing
    }
    if (negative)
        return value > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

void RecordSetNode(const uint8_t* record, KestrionHistoryQueryRecord* pNode)
{
    // A negative number wraps in the cast: "-1" is stored as 0xFFFFFFFF.
    pNode->recordType = static_cast<uint32_t>(RecordSetDecimal(record + kTypeOffset, kNumberSize));
    pNode->channel = static_cast<uint32_t>(RecordSetDecimal(record + kChannelOffset, kNumberSize));
    CopyTime(pNode->startTime, record + kStartOffset);
    CopyTime(pNode->stopTime, record + kStopOffset);
    pNode->dataSize = static_cast<uint32_t>(RecordSetDecimal(record + kSizeOffset, kDataSizeSize));
}

// Fails only when the header is short. A file that ends early still returns 0 with the whole
// records read so far, and *pnCount keeps the announced count: 5 announced with a capacity of 3
// gives a count of 5 and 3 filled.
uint32_t ReadRecordSet(std::FILE* pFile, KestrionHistoryQueryRecord* pNodes, uint32_t dwCapacity, int32_t* pnCount,
                       uint32_t* pdwFilled)
{
    *pdwFilled = 0;
    uint8_t header[kRecordSetCountSize];
    if (std::fread(header, 1, sizeof header, pFile) != sizeof header)
        return 1;
    *pnCount = RecordSetDecimal(header, sizeof header);
    uint8_t record[kRecordSetRecordSize];
    // The signed 64-bit comparison makes a negative count read no records.
    while (static_cast<int64_t>(*pdwFilled) < *pnCount && *pdwFilled < dwCapacity) {
        if (std::fread(record, 1, sizeof record, pFile) != sizeof record)
            break;
        RecordSetNode(record, &pNodes[*pdwFilled]);
        ++*pdwFilled;
    }
    return 0;
}

uint32_t RecordSetLocalPath(uint32_t dwHandle, char* pszPath, size_t size)
{
    std::lock_guard<std::mutex> guard(g_DirectoryLock);
    if (g_Directory.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrion-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable, terminated
        // buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) { // mode 0700
            ZEP_System::Trace("[Brannock] %s %s %d Failed syserr:%d\n", __FILE__, KST_FUNC, __LINE__, errno);
            return 1;
        }
        g_Directory = buffer.data();
    }
    const int n = std::snprintf(pszPath, size, "%s/%08X_Q.dat", g_Directory.c_str(), dwHandle);
    // snprintf returns the length without the terminator, so a result equal to size already means
    // a cut path.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        KST_FAILED();
        return 1;
    }
    // The download creates the file anew; nothing planted under its name is followed.
    ::unlink(pszPath);
    return 0;
}

std::string RecordSetDirectory()
{
    std::lock_guard<std::mutex> guard(g_DirectoryLock);
    return g_Directory;
}

void RemoveRecordSetDirectory()
{
    std::lock_guard<std::mutex> guard(g_DirectoryLock);
    if (g_Directory.empty())
        return;
    if (DIR* dir = ::opendir(g_Directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((g_Directory + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(g_Directory.c_str());
    g_Directory.clear();
}

std::FILE* OpenRecordSetFile(const char* pszPath)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component. The type check below uses the
    // descriptor, so it concerns the very file that was opened.
    const int fd = ::open(pszPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ZEP_System::Trace("[Brannock] %s %s %d Failed syserr:%d\n", __FILE__, KST_FUNC, __LINE__, errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        KST_FAILED();
        return nullptr;
    }
    // The stream owns the descriptor only if fdopen succeeds; otherwise it is closed here. The
    // caller must fclose the returned stream.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

} // namespace ZEP_NWHistoryQuery
