// The operations behind the talk-back exports: each turns a talk-back handle (a media
// resource record of type 2: login handle, pool index) into its client and its stream
// and drives the stream. Also the recover object of a lost talk-back and the deferred
// disconnect of a talk-back asked for from inside its own voice callback.
#pragma once
#include <cstdint>

#include "destroyer.h"
#include "mediaresourcemanager.h"
#include "voicestream.h"

namespace ZEP_ApplicationLayer {

class CClient;
class CClientLease;

// The record of a talk-back handle: type 2, the login handle, the pool index.
tagMediaResource MakeVoiceStreamRecord(uint32_t dwLoginHandle, uint32_t dwIndex);

class CVoiceStreamOperation {
public:
    // 4 without parameters, 3 without a client, 10 or 11 when the device's talk-back
    // differs, 8 with both slots in use or the handle table full, 6 when the new slot
    // holds no stream, else the stream's own result; 0 and the handle.
    uint32_t Connect(uint32_t* pdwHandle, uint32_t dwLoginHandle, const tagVoiceStreamPara* pPara);
    // 3 for a handle that is no talk-back; else 0. From inside the stream's own voice
    // callback the disconnect is handed to the destroyer thread.
    uint32_t Disconnect(uint32_t dwHandle);
    // The disconnect itself, on any thread that is not the stream's receive thread.
    uint32_t DisconnectNow(uint32_t dwHandle);
    uint32_t Start(uint32_t dwHandle);
    uint32_t Stop(uint32_t dwHandle);
    uint32_t Control(uint32_t dwHandle, uint8_t bStart);
    uint32_t CaptureStream(uint32_t dwHandle, VoiceStreamCallBack pfnCallback, uint32_t dwUserData);
    // 3 for a handle that is no talk-back, 1 when the block is not queued, else 0.
    uint32_t Send(uint32_t dwHandle, const tagVoiceData* pBlock);

private:
    // 0 with the record, the client and the stream; 1 when one is missing.
    uint32_t Lookup(uint32_t dwHandle, tagMediaResource* pRecord, CClientLease* ppClient, CVoiceStream** ppStream);
};

// Registers the deferred disconnect (destroy job 13) and the recover object (reconnect
// type 3) with the global object's destroyer and reconnect scheduler; 0 or 1.
uint32_t RegisterVoiceStreamServices();
void UnregisterVoiceStreamServices();

} // namespace ZEP_ApplicationLayer
