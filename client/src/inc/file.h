// One C-runtime file stream.
#pragma once
#include <cstdint>
#include <cstdio>

namespace ZEP_System {

class CFile {
public:
    CFile();
    // Does not close a stream that is still held: every owner calls close first.
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens name with the C runtime's mode; a stream already held is closed first.
    uint32_t create(const char* name, const char* mode);
    uint32_t close();
    // The number of whole items read or written; 1 when no stream is held.
    uint32_t read(void* buffer, uint32_t size, uint32_t count);
    uint32_t write(const void* buffer, uint32_t size, uint32_t count);
    // 1 while more may be read (the end-of-file indicator is clear), 0 at the end
    // and when no stream is held.
    uint32_t eof();
    // The C runtime's result (0 or -1); -1 when no stream is held.
    int32_t seek(int32_t offset, int32_t origin);
    int32_t flush();

private:
    FILE* m_pFile;
};

} // namespace ZEP_System
