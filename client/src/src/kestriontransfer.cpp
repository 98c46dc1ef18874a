// The file download and upload exports. Both kinds share one frame: the started test
// (2), the export's argument checks, the login handle and its client, the device
// function, a slot of the client's pool, a media client and a handle of the global
// media resource table (type 7 a download, 6 an upload). A handle's record names the
// pool slot, the slot's ticket at the connect and the media client, so that a handle
// whose transfer the client's stop released never reaches the slot's next user.
//
// A release is exclusive per transfer: it begins by marking the slot closing under the
// pool's lock, and whoever finds the slot closing or given back leaves the transfer
// alone. No lock is held across a release, whose joins may wait for a callback that
// releases another transfer.
#include <cstring>

#include "clientmanager.h"
#include "filedownload.h"
#include "fileupload.h"
#include "globalobject.h"
#include "kestrion.h"
#include "kestrionexport.h"
#include "kestrionservice.h"
#include "streamjob.h"
#include "trace.h"
#include "transferoperation.h"

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::tagMediaResource;
using ZEP_ApplicationLayer::tagStreamLogSite;

static_assert(sizeof(tagFileTransferInfo) == 516, "tagFileTransferInfo layout");

namespace {

using ZEP_ApplicationLayer::ExportClient;
using ZEP_ApplicationLayer::ExportLibraryStarted;

constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
// Words of a transfer's record beside the pool slot (word 2).
constexpr uint32_t kTicketWord = 0;      // dwReserved[0]: the slot's ticket
constexpr uint32_t kMediaClientWord = 1; // dwReserved[1]: the media client's index

struct tagDownloadKind {
    typedef ZEP_NWFileDownload::CFileDownload Object;
    typedef ZEP_NWFileDownload::CFileDownloadPool Pool;
    static constexpr uint32_t kRecordType = ZEP_ApplicationLayer::eMediaResourceFileDownload;
    static constexpr uint32_t kFunction = 13;
    // A connect whose client has no command session.
    static constexpr uint32_t kNoSession = 1;
    // A callback export given no callback.
    static constexpr uint32_t kNoCallback = 3;
    static Pool* PoolOf(CClient* client) { return client->GetFileDownloadPool(); }
    static uint32_t Connect(Object* object, ZEP_NWCommunicationEngine::IMediaClient* media, const char* address,
                            uint32_t port, const tagFileTransferInfo* info)
    {
        return object->FileDownloadConnect(media, address, port, info->localPath, info->remoteName,
                                           info->fileType);
    }
};

struct tagUploadKind {
    typedef ZEP_NWFileUpload::CFileUpload Object;
    typedef ZEP_NWFileUpload::CFileUploadPool Pool;
    static constexpr uint32_t kRecordType = ZEP_ApplicationLayer::eMediaResourceFileUpload;
    static constexpr uint32_t kFunction = 12;
    static constexpr uint32_t kNoSession = 18;
    static constexpr uint32_t kNoCallback = 4;
    static Pool* PoolOf(CClient* client) { return client->GetFileUploadPool(); }
    static uint32_t Connect(Object* object, ZEP_NWCommunicationEngine::IMediaClient* media, const char* address,
                            uint32_t port, const tagFileTransferInfo* info)
    {
        return object->FileUploadConnect(media, address, port, info->localPath, info->remoteName, info->fileType);
    }
};

// What a handle stands for.
template <class TKind>
struct tagTransferRef {
    tagMediaResource record;
    CClientLease client; // held while the reference is in use
    typename TKind::Object* object = nullptr;
    bool current = false; // the object still holds the transfer the handle was made for
};

// 0 and the reference; 3 for a handle not in use, of another type, without object or
// client.
template <class TKind>
uint32_t Lookup(uint32_t handle, tagTransferRef<TKind>* ref)
{
    if (handle == kNoHandle ||
        GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(handle), &ref->record) !=
            0 ||
        ref->record.dwType != TKind::kRecordType || ref->record.pObject == nullptr) {
        KST_FAILED();
        return 3;
    }
    ref->client = ZEP_ApplicationLayer::FindClient(ref->record.dwLoginHandle);
    if (ref->client == nullptr) {
        KST_FAILED();
        return 3;
    }
    typename TKind::Pool* pool = TKind::PoolOf(ref->client.get());
    typename TKind::Object* object = pool->Get(ref->record.dwIndex);
    if (object == nullptr || object != ref->record.pObject) {
        KST_FAILED();
        return 3;
    }
    ref->object = object;
    ref->current = pool->IsCurrent(ref->record.dwIndex, ref->record.dwReserved[kTicketWord]);
    return 0;
}

template <class TKind>
uint32_t TransferConnect(const tagStreamLogSite& site, uint32_t* handle, uint32_t loginHandle,
                         const tagFileTransferInfo* info)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (handle == nullptr || info == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    CClientLease client = ExportClient(site, loginHandle);
    if (client == nullptr)
        return 18;
    const uint32_t version = client->GetUser()->VersionCheck(TKind::kFunction);
    if (version != 0)
        return version;
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    if (client->GetCommandClient()->GetSession(&session) != 0 || session == nullptr) {
        KST_EXPORT_FAILED(site);
        return TKind::kNoSession;
    }
    typename TKind::Pool* pool = TKind::PoolOf(client.get());
    uint32_t slot = 0;
    uint32_t ticket = 0;
    if (pool->Create(&slot, &ticket) != 0) {
        KST_EXPORT_FAILED(site);
        return 8;
    }
    typename TKind::Object* object = pool->Get(slot);
    object->SetCommandClient(client->GetCommandClient());
    uint32_t mediaIndex = 0;
    if (client->CreateMediaClient(&mediaIndex) != 0) {
        KST_EXPORT_FAILED(site);
        pool->Destroy(slot, ticket);
        return 8;
    }
    ZEP_NWCommunicationEngine::CMediaClient* media = client->MediaClient(mediaIndex);
    ZEP_NWCommunicationEngine::IMediaSession* mediaSession = nullptr;
    if (media == nullptr || media->GetSession(&mediaSession) != 0) {
        KST_EXPORT_FAILED(site);
        client->DestroyMediaClient(mediaIndex);
        pool->Destroy(slot, ticket);
        return 8;
    }
    object->SetMediaClientIndex(mediaIndex);
    object->SetMediaSession(mediaSession);
    ZEP_ApplicationLayer::tagClientAddress address;
    std::memset(&address, 0, sizeof address);
    client->GetAddress(&address);
    const uint32_t result = TKind::Connect(object, media, address.szAddress, address.dwTCPPort, info);
    if (result != 0) {
        KST_EXPORT_FAILED(site);
        client->DestroyMediaClient(mediaIndex);
        pool->Destroy(slot, ticket);
        return result;
    }
    tagMediaResource record{};
    record.dwType = TKind::kRecordType;
    record.dwLoginHandle = loginHandle;
    record.dwIndex = slot;
    record.dwReserved[kTicketWord] = ticket;
    record.dwReserved[kMediaClientWord] = mediaIndex;
    record.pObject = object;
    uint32_t created = kNoHandle;
    if (GetGlobalObject().GetMediaResourceManager().CreateMedia(&created, &record) != 0) {
        KST_EXPORT_FAILED(site);
        pool->Destroy(slot, ticket); // releases the connected transfer
        client->DestroyMediaClient(mediaIndex);
        return 8;
    }
    client->AddMediaResource(static_cast<int32_t>(created), &record);
    object->SetHandle(created);
    *handle = created;
    return 0;
}

// The callback export: 2; the kind's code for a null callback; 3 for a handle that is no
// current transfer of the kind; else 0 and the callback set.
template <class TKind, class TCallback>
uint32_t TransferCallback(const tagStreamLogSite& site, uint32_t handle, TCallback callback, void* userData)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (callback == nullptr) {
        KST_EXPORT_FAILED(site);
        return TKind::kNoCallback;
    }
    tagTransferRef<TKind> ref;
    if (Lookup(handle, &ref) != 0 || !ref.current) {
        KST_EXPORT_FAILED(site);
        return 3;
    }
    ref.object->SetCallback(callback, userData);
    return 0;
}

template <class TKind>
uint32_t TransferControl(const tagStreamLogSite& site, uint32_t handle, uint32_t operation)
{
    if (operation != 1) {
        KST_EXPORT_FAILED(site);
        return 31;
    }
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    tagTransferRef<TKind> ref;
    if (Lookup(handle, &ref) != 0)
        return 3;
    if (!ref.current) {
        KST_EXPORT_FAILED(site);
        return 1;
    }
    return ref.object->Start(ref.client->MediaClient(ref.object->GetMediaClientIndex()));
}

// The handle's own resources given back: its entry of the table first, since that is
// taken once only, then (when this call took it) its media client and the client's copy.
// false when the entry was given back already.
template <class TKind>
bool GiveBackHandle(uint32_t handle, tagTransferRef<TKind>& ref)
{
    if (GetGlobalObject().GetMediaResourceManager().DestroyMedia(handle) != 0)
        return false;
    bool done = true;
    if (ref.client->DestroyMediaClient(ref.record.dwReserved[kMediaClientWord]) != 0) {
        KST_FAILED();
        done = false;
    }
    ref.client->DelMediaResource(static_cast<int32_t>(handle));
    return done;
}

// The release of a handle, every step run whatever the earlier ones gave. The slot stays
// closing until the handle's media client is given back, so that a client's stop waiting
// for it stops no media connection still in use.
template <class TKind>
uint32_t TransferReleaseNow(uint32_t handle)
{
    tagTransferRef<TKind> ref;
    if (Lookup(handle, &ref) != 0)
        return 3;
    typename TKind::Pool* pool = TKind::PoolOf(ref.client.get());
    const uint32_t slot = ref.record.dwIndex;
    if (pool->BeginClose(slot, ref.record.dwReserved[kTicketWord]) == 0) {
        const uint32_t result =
            ref.object->Disconnect(ref.client->MediaClient(ref.record.dwReserved[kMediaClientWord]));
        if (result != 0)
            KST_TRACE_U32(result);
        const bool given = GiveBackHandle(handle, ref);
        pool->EndClose(slot);
        if (!given) {
            KST_FAILED();
            return 1;
        }
        return result;
    }
    // Another release has the transfer, or the client's stop released it already (its
    // slot may serve another). A release of this very transfer still in progress is
    // waited for, so that no callback of it comes after this call; then what the handle
    // holds is given back, if that release has not done so. From inside a host callback
    // the wait could close a circle of releases that join each other's threads: the
    // call returns at once and leaves the handle to the release in progress.
    KST_FAILED();
    const uint32_t ticket = ref.record.dwReserved[kTicketWord];
    if (pool->IsClosing(slot, ticket)) {
        if (ZEP_ApplicationLayer::IsInHostCallback())
            return 1;
        pool->WaitClosed(slot, ticket);
        // The handle may have been given back and taken by a later transfer meanwhile.
        tagMediaResource now;
        if (GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(handle), &now) != 0 ||
            now.dwType != ref.record.dwType || now.dwLoginHandle != ref.record.dwLoginHandle ||
            now.pObject != ref.record.pObject || now.dwReserved[kTicketWord] != ticket)
            return 1;
    }
    GiveBackHandle(handle, ref);
    return 1;
}

template <class TKind>
uint32_t TransferDisconnect(const tagStreamLogSite& site, uint32_t handle)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    tagTransferRef<TKind> ref;
    if (Lookup(handle, &ref) != 0)
        return 3;
    if (ref.current && ref.object->IsOwnThread()) {
        // The release would wait for this very thread: the destroyer runs it.
        ZEP_ApplicationLayer::tagDestroyParameter job;
        if (ZEP_ApplicationLayer::MakeStreamJob(ZEP_ApplicationLayer::eDestroyFileTransfer, handle,
                                                ZEP_ApplicationLayer::eStreamJobDisconnect, &job) != 0 ||
            GetGlobalObject().GetDestroyer().Push(&job) != 0)
            KST_EXPORT_FAILED(site);
        return 0;
    }
    return TransferReleaseNow<TKind>(handle);
}

class CFileTransferDestroy : public ZEP_ApplicationLayer::IDestroy {
public:
    uint32_t Destroy(const ZEP_ApplicationLayer::tagDestroyParameter* parameter) override
    {
        const uint32_t handle = parameter->m_adwWord[ZEP_ApplicationLayer::kStreamJobHandleWord];
        tagMediaResource record;
        if (GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(handle), &record) == 0 &&
            ZEP_ApplicationLayer::StreamJobCurrent(parameter, record.dwType)) {
            if (record.dwType == tagDownloadKind::kRecordType)
                return TransferReleaseNow<tagDownloadKind>(handle);
            if (record.dwType == tagUploadKind::kRecordType)
                return TransferReleaseNow<tagUploadKind>(handle);
        }
        return 1;
    }
};

CFileTransferDestroy g_FileTransferDestroy;

} // namespace

namespace ZEP_ApplicationLayer {

uint32_t RegisterTransferServices()
{
    UnregisterTransferServices();
    if (GetGlobalObject().GetDestroyer().Register(eDestroyFileTransfer, &g_FileTransferDestroy) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

void UnregisterTransferServices()
{
    while (GetGlobalObject().GetDestroyer().Unregister(eDestroyFileTransfer) == 0) {
    }
}

} // namespace ZEP_ApplicationLayer

// ---- download ---------------------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_FileDownloadConnect(uint32_t* downloadHandle, uint32_t loginHandle,
                                                              const tagFileTransferInfo* info)
{
    return TransferConnect<tagDownloadKind>(KST_EXPORT_SITE, downloadHandle, loginHandle, info);
}

extern "C" KESTRION_API uint32_t Kestrion_FileDownloadCB(uint32_t downloadHandle, FileDownloadCallback callback,
                                                         void* userData)
{
    return TransferCallback<tagDownloadKind>(KST_EXPORT_SITE, downloadHandle, callback, userData);
}

extern "C" KESTRION_API uint32_t Kestrion_FileDownloadControl(uint32_t downloadHandle, uint32_t operation)
{
    return TransferControl<tagDownloadKind>(KST_EXPORT_SITE, downloadHandle, operation);
}

extern "C" KESTRION_API uint32_t Kestrion_FileDownloadDisconnect(uint32_t downloadHandle)
{
    return TransferDisconnect<tagDownloadKind>(KST_EXPORT_SITE, downloadHandle);
}

// ---- upload -----------------------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_FileUploadConnect(uint32_t* uploadHandle, uint32_t loginHandle,
                                                            const tagFileTransferInfo* info)
{
    return TransferConnect<tagUploadKind>(KST_EXPORT_SITE, uploadHandle, loginHandle, info);
}

extern "C" KESTRION_API uint32_t Kestrion_FileUploadCB(uint32_t uploadHandle, FileUploadCallback callback,
                                                       void* userData)
{
    return TransferCallback<tagUploadKind>(KST_EXPORT_SITE, uploadHandle, callback, userData);
}

extern "C" KESTRION_API uint32_t Kestrion_FileUploadControl(uint32_t uploadHandle, uint32_t operation)
{
    return TransferControl<tagUploadKind>(KST_EXPORT_SITE, uploadHandle, operation);
}

extern "C" KESTRION_API uint32_t Kestrion_FileUploadDisconnect(uint32_t uploadHandle)
{
    return TransferDisconnect<tagUploadKind>(KST_EXPORT_SITE, uploadHandle);
}
