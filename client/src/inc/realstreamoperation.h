// The operation layers of the live and of the remote-desktop stream: each turns a stream
// handle into its client and its pool slot and drives the stream. Live and remote-desktop
// handles share record type 1; word 4 of the record says which kind it is, and an
// operation given the other kind's handle refuses it with 3.
//
// The host's frame callbacks are not handed to the stream directly: the stream calls a
// library entry that marks the thread as running a host callback and then calls the
// host's function, so that a host call from inside the callback that would wait for this
// very thread can tell.
#pragma once
#include <cstdint>

#include "destroyer.h"
#include "mediaresourcemanager.h"
#include "realstream.h"
#include "remotedesktoprealstream.h"

namespace ZEP_ApplicationLayer {

class CClient;
class CClientLease;

enum eRealStreamKind : uint32_t {
    eRealStreamKindLive = 1,
    eRealStreamKindRemoteDesktop = 2,
};


// The record of a type-1 stream of the kind.
tagMediaResource MakeRealStreamRecord(uint32_t dwLoginHandle, uint32_t dwIndex, eRealStreamKind eKind);
// The record of the handle when it is type 1 of the kind: 0; 1 without a type-1 record;
// 3 for the other kind's handle.
uint32_t GetRealStreamRecord(uint32_t dwHandle, eRealStreamKind eKind, tagMediaResource* pRecord);

// The host's callback slots of a handle, and the entries the streams call.
void SetHostFrameCallback(uint32_t dwHandle, RealFrameCallBack pfnCallback);
void SetHostRawCallback(uint32_t dwHandle, RealFrameCallBack pfnCallback);
void ClearHostCallbacks(uint32_t dwHandle);
uint32_t HostFrameEntry(uint32_t dwHandle, tagRealFrameInfo* pInfo, uint32_t dwUserData);
uint32_t HostRawEntry(uint32_t dwHandle, tagRealFrameInfo* pInfo, uint32_t dwUserData);

// Registers the destroy jobs of both kinds and the recover objects of both kinds with the
// global object's destroyer and reconnect scheduler (both started); 0 or 1.
uint32_t RegisterStreamServices();
void UnregisterStreamServices();

class CRealStreamOperation {
public:
    uint32_t Connect(uint32_t* pdwHandle, uint32_t dwLoginHandle, const tagRealStreamPara* pPara);
    // From inside a host callback the disconnect is handed to the destroyer thread.
    uint32_t Disconnect(uint32_t dwHandle);
    // The disconnect itself, on any thread that is not the stream's own.
    uint32_t DisconnectNow(uint32_t dwHandle);
    uint32_t Control(uint32_t dwHandle, uint8_t bStart);
    uint32_t Start(uint32_t dwHandle);
    uint32_t Stop(uint32_t dwHandle);
    uint32_t CaptureStream(uint32_t dwHandle, RealFrameCallBack pfnCallback, uint32_t dwUserData);
    uint32_t CaptureStreamRaw(uint32_t dwHandle, RealFrameCallBack pfnCallback, uint32_t dwUserData);

private:
    // 1 without a type-1 record, a client or a stream; 3 for a remote-desktop handle.
    uint32_t Lookup(uint32_t dwHandle, CClientLease* ppClient, IRealStream** ppStream);
};


} // namespace ZEP_ApplicationLayer
