/*
 * Keeps a table of fixed-size records indexed by function number, beside a read-only table of
 * names under the same numbers. The constructor zeroes the records, SetDefault then fills chosen
 * slots through Set, and Get copies one out. Indexes are range-checked before either table is
 * touched. There is no locking here, so callers on several threads must do their own.
 */
#include "functionmanager.h"

#include <cstring>

namespace ZEP_ApplicationLayer {

namespace {

// The position in this table is the function number, so an entry may not be moved or dropped.
// Numbers without a name hold nullptr, which means GetFunctionName can return nullptr for an index
// that is in range, such as 14.
const char* const kFunctionNames[FunctionManager::kFunctionCount] = {
    "RemoteReboot",           // 0
    "ForceIFrame",            // 1
    "ClearAlarm",             // 2
    "ImageCapture",           // 3
    "FileLock",               // 4
    "RecordControl",          // 5
    "AlarmoutControl",        // 6
    "PtzControl",             // 7
    "DataExistCheck",         // 8
    "HistoryQuery",           // 9
    "FileQuery",              // 10
    "LogQuery",               // 11
    "FileUpload",             // 12
    "FileDownload",           // 13
    nullptr,                  // 14
    "EventNotice",            // 15
    "HistoryChannel",         // 16
    "RealtimeView",           // 17
    "VoiceTalk",              // 18
    "DiskGroupManage",        // 19
    "GetDataSize",            // 20
    "HistoryQueryMultiType",  // 21
    "HistoryChannelMultiType", // 22
    "DiskGroupManageMultiType", // 23
    "SetChromaDefault",       // 24
    nullptr,                  // 25
    "MultiFramesSessionSend", // 26
    "EventNoticeEx",          // 27
    nullptr, nullptr, nullptr, nullptr, // 28 to 31, reserved
};

} // namespace

FunctionManager::FunctionManager()
{
    std::memset(m_atFunction, 0, sizeof(m_atFunction));
}

FunctionManager::~FunctionManager()
{
}

uint32_t FunctionManager::Set(int32_t index, const tagFunctionRecord* record)
{
    if (index < 0 || index >= kFunctionCount || record == nullptr)
        return 1;
    m_atFunction[index] = *record;
    return 0;
}

uint32_t FunctionManager::Get(int32_t index, tagFunctionRecord* record) const
{
    if (index < 0 || index >= kFunctionCount || record == nullptr)
        return 1;
    *record = m_atFunction[index];
    return 0;
}

uint32_t FunctionManager::SetDefault()
{
    const tagFunctionRecord v110 = {1, 1, 0, 0};
    const tagFunctionRecord v100 = {1, 0, 0, 0};
    // Numbers in neither list (14, 25, 26 and 28 to 31) are not written, so they keep what they
    // held: zeros after construction, or an earlier Set.
    static const int32_t kV110[] = {0, 17, 21, 22, 23};
    static const int32_t kV100[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 18, 19, 20, 24, 27};
    for (int32_t index : kV110)
        Set(index, &v110);
    for (int32_t index : kV100)
        Set(index, &v100);
    return 1;
}

const char* FunctionManager::GetFunctionName(int32_t index)
{
    if (index < 0 || index >= kFunctionCount)
        return nullptr;
    return kFunctionNames[index];
}

} // namespace ZEP_ApplicationLayer
