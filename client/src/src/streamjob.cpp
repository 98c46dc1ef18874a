#include "streamjob.h"

#include <cstring>

#include "globalobject.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

uint32_t MakeStreamJob(uint32_t dwType, uint32_t dwHandle, eStreamJobOperation eOperation,
                       tagDestroyParameter* pJob)
{
    if (pJob == nullptr)
        return 1;
    std::memset(pJob, 0, sizeof *pJob);
    CMediaResourceManager& resources = GetGlobalObject().GetMediaResourceManager();
    tagMediaResource record;
    uint32_t dwGeneration = 0;
    if (resources.GetMediaResource(static_cast<int32_t>(dwHandle), &record) != 0 ||
        resources.GetGeneration(dwHandle, &dwGeneration) != 0)
        return 1;
    pJob->m_adwWord[0] = dwType;
    pJob->m_adwWord[kStreamJobHandleWord] = dwHandle;
    pJob->m_adwWord[kStreamJobLoginWord] = record.dwLoginHandle;
    pJob->m_adwWord[kStreamJobSlotWord] = record.dwIndex;
    pJob->m_adwWord[kStreamJobGenerationWord] = dwGeneration;
    pJob->m_adwWord[kStreamJobOperationWord] = eOperation;
    return 0;
}

bool StreamJobCurrent(const tagDestroyParameter* pJob, uint32_t dwRecordType)
{
    if (pJob == nullptr)
        return false;
    const uint32_t dwHandle = pJob->m_adwWord[kStreamJobHandleWord];
    CMediaResourceManager& resources = GetGlobalObject().GetMediaResourceManager();
    tagMediaResource record;
    uint32_t dwGeneration = 0;
    // Asked without logging a failure of its own: a released handle is an expected end.
    if (dwHandle < CMediaResourceManager::MEDIA_RESOURCE_COUNT &&
        resources.GetGeneration(dwHandle, &dwGeneration) == 0 &&
        dwGeneration == pJob->m_adwWord[kStreamJobGenerationWord] &&
        resources.GetMediaResource(static_cast<int32_t>(dwHandle), &record) == 0 && record.dwType == dwRecordType &&
        record.dwLoginHandle == pJob->m_adwWord[kStreamJobLoginWord] &&
        record.dwIndex == pJob->m_adwWord[kStreamJobSlotWord])
        return true;
    ZEP_System::Trace("Stream job %u for handle %u login %u slot %u generation %u skipped: the handle was "
                      "released or reused\n",
                      static_cast<unsigned>(pJob->GetType()), static_cast<unsigned>(dwHandle),
                      static_cast<unsigned>(pJob->m_adwWord[kStreamJobLoginWord]),
                      static_cast<unsigned>(pJob->m_adwWord[kStreamJobSlotWord]),
                      static_cast<unsigned>(pJob->m_adwWord[kStreamJobGenerationWord]));
    return false;
}

} // namespace ZEP_ApplicationLayer
