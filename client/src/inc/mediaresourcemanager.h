// The process-wide table of the handles of streams, queries and transfers: a handle is
// the index (0..511) of a record that says what the handle stands for and where to
// find it. 0xFFFFFFFF is never a handle.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "template/tlockedslots.h"

namespace ZEP_ApplicationLayer {

// Kinds of record (word 0).
enum eMediaResourceType : uint32_t {
    eMediaResourceNone = 0, // an empty entry of a client's own copy table
    eMediaResourceRealStream = 1, // live or remote-desktop stream
    eMediaResourceVoiceStream = 2,
    eMediaResourceHistoryStream = 3,
    eMediaResourceHistoryQuery = 4,
    eMediaResourceLogQuery = 5,
    eMediaResourceFileUpload = 6,
    eMediaResourceFileDownload = 7,
    eMediaResourceFileQuery = 9,
};

// One record: eight words. On this platform the last word holds a native pointer
// (the query or transfer object of types 4, 5, 6, 7 and 9), so the record is 40 bytes
// (seven u32, four bytes of padding, one pointer) instead of 32. The table never looks
// inside a record; writers set every word (unused words 0) before CreateMedia.
struct tagMediaResource {
    uint32_t dwType;        // word 0: eMediaResourceType
    uint32_t dwLoginHandle; // word 1: login handle of the owning client
    uint32_t dwIndex;       // word 2: types 1, 2, 3: the stream's slot in its client's pool; else 0
    uint32_t dwChannel;     // word 3: type 3: the playback's device channel; else 0
    uint32_t dwReserved[3]; // words 4 to 6: 0, except word 4 of types 4, 5, 9: the search slot's ticket
    void* pObject;          // word 7: types 4, 5, 6, 7, 9: the object itself; else null
};
static_assert(offsetof(tagMediaResource, dwLoginHandle) == 4, "word 1");
static_assert(offsetof(tagMediaResource, dwIndex) == 8, "word 2");
static_assert(offsetof(tagMediaResource, dwChannel) == 12, "word 3");
static_assert(offsetof(tagMediaResource, pObject) == 32, "word 7 widened to a pointer");
static_assert(sizeof(tagMediaResource) == 40, "seven words and a pointer");

class IMediaResourceManager {
public:
    virtual uint32_t Initialize() = 0;
    virtual uint32_t Destroy() = 0;
    virtual uint32_t CreateMedia(uint32_t* pdwHandle, const tagMediaResource* pRecord) = 0;
    virtual uint32_t DestroyMedia(uint32_t dwHandle) = 0;
    virtual uint32_t GetMediaResource(int32_t iHandle, tagMediaResource* pRecord) = 0;
    virtual uint32_t GetMediaResource(int32_t iHandle, tagMediaResource** ppRecord) = 0;

protected:
    ~IMediaResourceManager() {}
};

// Every operation answers 0 or 1 (logged "Failed"); a failing operation changes
// nothing. The lock serialises every operation on the table.
class CMediaResourceManager : public IMediaResourceManager {
public:
    enum : uint32_t { MEDIA_RESOURCE_COUNT = 512 };
    static constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;

    CMediaResourceManager();
    virtual ~CMediaResourceManager();
    CMediaResourceManager(const CMediaResourceManager&) = delete;
    CMediaResourceManager& operator=(const CMediaResourceManager&) = delete;

    uint32_t Initialize() override;
    uint32_t Destroy() override;
    // Copies the record into the lowest free slot and gives its index; with all 512 in
    // use the handle is left untouched.
    uint32_t CreateMedia(uint32_t* pdwHandle, const tagMediaResource* pRecord) override;
    // Frees the record (its words stay until the slot is handed out again).
    uint32_t DestroyMedia(uint32_t dwHandle) override;
    // A copy of a record in use.
    uint32_t GetMediaResource(int32_t iHandle, tagMediaResource* pRecord) override;
    // The address of a record in use; the record stays at that address for the table's
    // life, its words belong to the handle until DestroyMedia.
    uint32_t GetMediaResource(int32_t iHandle, tagMediaResource** ppRecord) override;

    // Frees every record in use whose owner (word 1) is the login handle, and gives how
    // many were freed: a client that stops releases every handle it owns this way, so
    // that no stale handle outlives its login.
    uint32_t DestroyClientMedia(uint32_t dwLoginHandle, uint32_t* pdwCount);

    // The generation of a handle in use: counted up every time its slot is handed out, so
    // that a job that names a handle can tell the object it was made for from a later
    // one under the same number. 1 for a handle not in use. With a record given, a copy of
    // the handle's record read under the same lock as its generation.
    uint32_t GetGeneration(uint32_t dwHandle, uint32_t* pdwGeneration, tagMediaResource* pRecord = nullptr);

    // Ignores its argument and answers the manager itself.
    virtual CMediaResourceManager* GetResourceManager(uint32_t dwUnused);

private:
    uint32_t Lookup(int32_t iHandle, tagMediaResource** ppRecord);

    ZEP_CommonKit::TLockedSlots<MEDIA_RESOURCE_COUNT> m_Slots;
    tagMediaResource m_aRecord[MEDIA_RESOURCE_COUNT];
    uint32_t m_adwGeneration[MEDIA_RESOURCE_COUNT];
};

// The global object's member.
CMediaResourceManager& GetMediaResourceManager();

} // namespace ZEP_ApplicationLayer
