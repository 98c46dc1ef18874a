// A job handed to the destroyer (or queued for a recovery) on behalf of a stream names its
// target fully: the handle, the login handle and pool slot the handle stood for, and the
// handle's generation when the job was made. By the time the job runs the handle may have
// been released and given to a new stream; such a job does nothing.
#pragma once
#include <cstdint>

#include "destroyer.h"
#include "mediaresourcemanager.h"
#include "reconnect.h"

namespace ZEP_ApplicationLayer {

enum : uint32_t {
    kStreamJobHandleWord = 1,
    kStreamJobLoginWord = 2,
    kStreamJobSlotWord = 3,
    kStreamJobGenerationWord = 4,
    kStreamJobOperationWord = 5, // what the job does to the stream (eStreamJobOperation)
};

enum eStreamJobOperation : uint32_t {
    eStreamJobDisconnect = 0,
    eStreamJobStart = 1,
    eStreamJobStop = 2,
};

// Fills a job of the given type for the stream behind the handle as it is now. 1 when
// the handle is not in use.
uint32_t MakeStreamJob(uint32_t dwType, uint32_t dwHandle, eStreamJobOperation eOperation,
                       tagDestroyParameter* pJob);

// Whether the job's handle still stands for the stream the job was made for, with a
// record of the given type: same login handle, slot and generation. A job that no
// longer matches is logged once, here, and must then do nothing.
bool StreamJobCurrent(const tagDestroyParameter* pJob, uint32_t dwRecordType);

// Runs a job made for a stream kind whose operation class offers Start, Stop and
// DisconnectNow by handle: nothing (1) when the handle no longer stands for the stream.
template <class TOperation>
uint32_t RunStreamJob(const tagDestroyParameter* pJob, uint32_t dwRecordType)
{
    if (!StreamJobCurrent(pJob, dwRecordType))
        return 1;
    const uint32_t dwHandle = pJob->m_adwWord[kStreamJobHandleWord];
    switch (pJob->m_adwWord[kStreamJobOperationWord]) {
    case eStreamJobStart:
        return TOperation().Start(dwHandle);
    case eStreamJobStop:
        return TOperation().Stop(dwHandle);
    default:
        return TOperation().DisconnectNow(dwHandle);
    }
}

// A stream's recover entry names its target the same way, in its user data (word 0 is
// the stream's own: whether it was started).
enum : uint32_t {
    kRecoverEntryLoginWord = 1,
    kRecoverEntrySlotWord = 2,
    kRecoverEntryGenerationWord = 3,
};

// Writes the login handle, slot and generation the entry's handle (m_dwIndex) stands
// for now into the entry; 1 when the handle is not in use (the words are left 0).
uint32_t MarkRecoverEntry(tagReconnectParameter* pEntry);

// Whether the entry's handle still stands for the stream that queued it: same login
// handle, slot and generation. An entry that no longer matches is logged once, here,
// and must then be dropped.
bool RecoverEntryCurrent(const tagReconnectParameter* pEntry);

} // namespace ZEP_ApplicationLayer
