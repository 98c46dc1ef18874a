// The record-set file of a multi-type recording search: the device writes every found
// recording into it, the library downloads it into a private directory and reads it into
// the host's records.
//
// Layout, ASCII in fixed-width fields (a shorter text ends with a NUL): 8 bytes of record
// count in decimal, then 78 bytes per record: record type (8, decimal), channel (8,
// decimal), start time (15), stop time (15), data size (32, decimal). A decimal field is
// read as atoi reads it (leading white space, a sign, digits) but never beyond its field,
// saturating at the signed 32-bit range; a time is cut to 14 characters.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "kestrion.h"

namespace ZEP_NWHistoryQuery {

constexpr size_t kRecordSetCountSize = 8;
constexpr size_t kRecordSetRecordSize = 78;

// The decimal value of a field of `size` bytes.
int32_t RecordSetDecimal(const uint8_t* field, size_t size);
// One 78-byte record into a host record.
void RecordSetNode(const uint8_t* record, KestrionHistoryQueryRecord* pNode);

// Reads a record-set file from its start: the header's count into *pnCount, then records
// while fewer than the count and than dwCapacity are read, each complete one into the
// next node; *pdwFilled the nodes filled. 1 when the header is shorter than 8 bytes.
uint32_t ReadRecordSet(std::FILE* pFile, KestrionHistoryQueryRecord* pNodes, uint32_t dwCapacity, int32_t* pnCount,
                       uint32_t* pdwFilled);

// The local path of the record-set file of a search handle, "%08X_Q.dat" in the
// library's private directory (made 0700 under TMPDIR, or /tmp, on first use), with any
// entry of that name removed: 0, or 1 when the directory cannot be made or the path
// does not fit `size` bytes.
uint32_t RecordSetLocalPath(uint32_t dwHandle, char* pszPath, size_t size);
// The private directory ("" before the first record set).
std::string RecordSetDirectory();
// Removes the directory with every file in it (the library's stop).
void RemoveRecordSetDirectory();

// Opens a record-set file for reading, never through a symbolic link and only a
// regular file; null when it cannot.
std::FILE* OpenRecordSetFile(const char* pszPath);

} // namespace ZEP_NWHistoryQuery
