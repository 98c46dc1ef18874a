/*
 * Ties postponed work to the exact stream it was meant for. When a job or recover entry is made,
 * the login, slot and generation behind its handle are copied into it; before it is carried out,
 * they are read again and compared. A handle number alone is not enough, because it can be
 * released and given to another stream while the work waits. MakeStreamJob pairs with
 * StreamJobCurrent, and MarkRecoverEntry with RecoverEntryCurrent.
 */
#include "streamjob.h"

#include <cstring>

#include "globalobject.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {

// The login handle, slot, generation and record type the handle stands for now, read in
// one step and without a failure line of its own (a released handle is an expected end).
bool Target(uint32_t dwHandle, uint32_t* pdwLogin, uint32_t* pdwSlot, uint32_t* pdwGeneration, uint32_t* pdwType)
{
    CMediaResourceManager& resources = GetGlobalObject().GetMediaResourceManager();
    tagMediaResource record;
    if (resources.GetGeneration(dwHandle, pdwGeneration, &record) != 0)
        return false;
    *pdwLogin = record.dwLoginHandle;
    *pdwSlot = record.dwIndex;
    *pdwType = record.dwType;
    return true;
}

} // namespace

uint32_t MakeStreamJob(uint32_t dwType, uint32_t dwHandle, eStreamJobOperation eOperation,
                       tagDestroyParameter* pJob)
{
    if (pJob == nullptr)
        return 1;
    // Cleared before the lookup, so a handle that is not in use leaves an empty job along with the
    // result 1.
    std::memset(pJob, 0, sizeof *pJob);
    uint32_t dwLogin = 0, dwSlot = 0, dwGeneration = 0, dwRecordType = 0;
    if (!Target(dwHandle, &dwLogin, &dwSlot, &dwGeneration, &dwRecordType))
        return 1;
    // This is the caller's job type. The record's own type is not stored; StreamJobCurrent gets
    // the expected one as a parameter.
    pJob->m_adwWord[0] = dwType;
    pJob->m_adwWord[kStreamJobHandleWord] = dwHandle;
    pJob->m_adwWord[kStreamJobLoginWord] = dwLogin;
    pJob->m_adwWord[kStreamJobSlotWord] = dwSlot;
    pJob->m_adwWord[kStreamJobGenerationWord] = dwGeneration;
    pJob->m_adwWord[kStreamJobOperationWord] = eOperation;
    return 0;
}

bool StreamJobCurrent(const tagDestroyParameter* pJob, uint32_t dwRecordType)
{
    if (pJob == nullptr)
        return false;
    const uint32_t dwHandle = pJob->m_adwWord[kStreamJobHandleWord];
    uint32_t dwLogin = 0, dwSlot = 0, dwGeneration = 0, dwType = 0;
    // A job made for handle 5 at generation 3 is refused once handle 5 stands at generation 4,
    // even if login and slot are the same. A record of another type is refused as well.
    if (Target(dwHandle, &dwLogin, &dwSlot, &dwGeneration, &dwType) && dwType == dwRecordType &&
        dwGeneration == pJob->m_adwWord[kStreamJobGenerationWord] &&
        dwLogin == pJob->m_adwWord[kStreamJobLoginWord] && dwSlot == pJob->m_adwWord[kStreamJobSlotWord])
        return true;
    ZEP_System::Trace("Stream job %u for handle %u login %u slot %u generation %u skipped: the handle was "
                      "released or reused\n",
                      static_cast<unsigned>(pJob->GetType()), static_cast<unsigned>(dwHandle),
                      static_cast<unsigned>(pJob->m_adwWord[kStreamJobLoginWord]),
                      static_cast<unsigned>(pJob->m_adwWord[kStreamJobSlotWord]),
                      static_cast<unsigned>(pJob->m_adwWord[kStreamJobGenerationWord]));
    return false;
}

uint32_t MarkRecoverEntry(tagReconnectParameter* pEntry)
{
    if (pEntry == nullptr)
        return 1;
    uint32_t dwLogin = 0, dwSlot = 0, dwGeneration = 0, dwType = 0;
    if (!Target(pEntry->m_dwIndex, &dwLogin, &dwSlot, &dwGeneration, &dwType))
        return 1;
    // Written only after a successful lookup, so a failed one leaves the entry as it was. These
    // words must stay clear of m_adwUserData[0], where QueueReconnect keeps the started mark.
    pEntry->m_adwUserData[kRecoverEntryLoginWord] = dwLogin;
    pEntry->m_adwUserData[kRecoverEntrySlotWord] = dwSlot;
    pEntry->m_adwUserData[kRecoverEntryGenerationWord] = dwGeneration;
    return 0;
}

bool RecoverEntryCurrent(const tagReconnectParameter* pEntry)
{
    if (pEntry == nullptr)
        return false;
    uint32_t dwLogin = 0, dwSlot = 0, dwGeneration = 0, dwType = 0;
    // Compares the same three values as a job does, but not the record type. A null entry is
    // refused without a log line, a stale one with the trace below.
    if (Target(pEntry->m_dwIndex, &dwLogin, &dwSlot, &dwGeneration, &dwType) &&
        dwLogin == pEntry->m_adwUserData[kRecoverEntryLoginWord] &&
        dwSlot == pEntry->m_adwUserData[kRecoverEntrySlotWord] &&
        dwGeneration == pEntry->m_adwUserData[kRecoverEntryGenerationWord])
        return true;
    ZEP_System::Trace("Recover entry %u of type %u for handle %u login %u slot %u generation %u dropped: the "
                      "handle was released or reused\n",
                      static_cast<unsigned>(pEntry->m_dwID), static_cast<unsigned>(pEntry->m_eType),
                      static_cast<unsigned>(pEntry->m_dwIndex),
                      static_cast<unsigned>(pEntry->m_adwUserData[kRecoverEntryLoginWord]),
                      static_cast<unsigned>(pEntry->m_adwUserData[kRecoverEntrySlotWord]),
                      static_cast<unsigned>(pEntry->m_adwUserData[kRecoverEntryGenerationWord]));
    return false;
}

} // namespace ZEP_ApplicationLayer
