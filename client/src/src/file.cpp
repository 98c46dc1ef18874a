/*
 * Wraps one C stdio stream, which create opens and close gives up; the calls that use the stream
 * trace a failure when none is held.
 */
#include "file.h"

#include <cerrno>

#include "trace.h"

namespace ZEP_System {

CFile::CFile() : m_pFile(nullptr) {}

CFile::~CFile() {}

uint32_t CFile::create(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Replacing a held stream would leak it.
    close();
    // The old stream is already gone at this point, so a failed open leaves the object with no
    // stream at all.
    FILE* file = fopen(name, mode);
    if (file == nullptr) {
        // Copied at once, before a later call can change errno.
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    m_pFile = file;
    return 0;
}

uint32_t CFile::close()
{
    // With no stream this does nothing and still returns 0, which lets create call it every time.
    if (m_pFile != nullptr) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    return 0;
}

uint32_t CFile::read(void* buffer, uint32_t size, uint32_t count)
{
    if (m_pFile == nullptr) {
        KST_FAILED();
        return 1;
    }
    return static_cast<uint32_t>(fread(buffer, size, count, m_pFile));
}

uint32_t CFile::write(const void* buffer, uint32_t size, uint32_t count)
{
    if (m_pFile == nullptr) {
        KST_FAILED();
        return 1;
    }
    return static_cast<uint32_t>(fwrite(buffer, size, count, m_pFile));
}

uint32_t CFile::eof()
{
    if (m_pFile == nullptr) {
        KST_FAILED();
        return 0;
    }
    // 1 means the end has not been met yet, 0 that an earlier read ran into it; feof does not look
    // ahead.
    return feof(m_pFile) == 0 ? 1 : 0;
}

int32_t CFile::seek(int32_t offset, int32_t origin)
{
    if (m_pFile == nullptr) {
        KST_FAILED();
        return -1;
    }
    return fseek(m_pFile, offset, origin) == 0 ? 0 : -1;
}

int32_t CFile::flush()
{
    if (m_pFile == nullptr) {
        KST_FAILED();
        return -1;
    }
    return fflush(m_pFile) == 0 ? 0 : -1;
}

} // namespace ZEP_System
