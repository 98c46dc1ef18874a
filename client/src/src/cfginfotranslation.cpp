// The frame of the configuration translation: the table of every configuration id
// with its selectors, the walk of the host forms, the static records of a login and
// the two directions. The rows and forms of the areas come from their own files
// (cfginfotranslation<area>.cpp, listed in cfginfotranslationareas.cpp).
#include "cfginfotranslation.h"

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "cfginfopacket.h"
#include "client.h"
#include "clientmanager.h"
#include "commandsession.h"
#include "globalobject.h"
#include "serializexml/serializexml.h"
#include "template/tserializexmlfacade.h"
#include "trace.h"

namespace ZEP_CmdPacket {
namespace {

using ZEP_SerializeObject::build_xml_element;
using ZEP_SerializeObject::CSerializeXML;
using ZEP_SerializeObject::CSerializeXmlAttributeHolder;

// What a selector that the id does not have logs.
enum ECfgMiss : uint8_t {
    // Falls to the default branch of LogMiss, so an unknown selector leaves no trace in the log.
    MISS_SILENT,
    MISS_FAILED, // the standard failure line
    MISS_IPC,    // "Unprocessed IPC Configure assist command [%d]\n"
    MISS_ISP,    // "Unprocess isp assist command [%d]\n"
    MISS_ISP_EX, // "Unprocess isp ex assist command [%d]\n"
};

// These are bits tested with &, so a new flag needs the next free bit, 4.
enum : uint8_t {
    ID_ANY_SELECTOR = 1, // the selector is not tested
    ID_PREVIEW_LOG = 2,  // logs "KESTRION_SET_PREVIEW_LIST received\n" first
};

// Says only which selectors an id accepts in one direction and what a wrong one logs. The work
// itself is described by the CfgRow found under the same id, so an id can be known here and still
// have no row.
struct CfgIdEntry {
    uint16_t id;
    uint8_t way; // CFG_WAY_GET or CFG_WAY_SET
    uint8_t miss;
    uint8_t flags;
    const uint32_t* selectors;
    uint8_t selectorCount;
};

constexpr uint32_t A = CFG_SELECTOR_ALL;
constexpr uint32_t kSelAll[] = {A};
// The values look like a mask but are compared for equality, so 0x1 | 0x2 is not taken as a
// request for both parts.
constexpr uint32_t kSel101[] = {A,      0x1,    0x2,    0x4,     0x8,     0x10,    0x20,    0x40,
                                0x80,   0x100,  0x200,  0x400,   0x800,   0x1000,  0x2000,  0x4000,
                                0x8000, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000};
constexpr uint32_t kSel103[] = {A, 0x1, 0x2, 0x4, 0x10, 0x20, 0x40};
constexpr uint32_t kSel105[] = {A, 0x80, 0x200, 0x400, 0x800, 0x1000};
constexpr uint32_t kSel107[] = {A, 0x8, 0x40, 0x80, 0x100, 0x800};
constexpr uint32_t kSel109[] = {A, 0x1, 0x2, 0x4};
constexpr uint32_t kSel110[] = {A, 0x1, 0x2};
constexpr uint32_t kSel115[] = {A, 0x1, 0x2};
constexpr uint32_t kSel117[] = {A, 0x20};
constexpr uint32_t kSel121[] = {A, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80};
constexpr uint32_t kSel125[] = {A, 0x80};
constexpr uint32_t kSel135[] = {A, 0x1, 0x2, 0x4, 0x8};
constexpr uint32_t kSel136[] = {A, 0x4};
constexpr uint32_t kSel143[] = {A, 0x1, 0x2};
// From here to kSel150 the selectors are plain numbers, not bits: 3 is a selector of its own, not
// 1 and 2 together.
constexpr uint32_t kSel147[] = {A, 1, 2, 3, 4, 5};
constexpr uint32_t kSel150[] = {A, 1, 2, 3, 4, 5, 6};
constexpr uint32_t kSel157[] = {A, 0x1};
// This list and the next leave out A, so a request for everything counts as a miss for ids 504 and
// 505, and a silent one by their entries.
constexpr uint32_t kSel504[] = {0x1, 0x2};
constexpr uint32_t kSel505[] = {0x2};

// The count comes from sizeof, so SEL must be the array itself and not a pointer to it. It is
// stored in 8 bits, which limits a list to 255 selectors.
#define KST_ID(ID, WAY, MISS, FLAGS, SEL) \
    CfgIdEntry { (ID), (WAY), (MISS), (FLAGS), (SEL), static_cast<uint8_t>(sizeof(SEL) / sizeof((SEL)[0])) }
// For ids whose two directions share the selectors and the miss line and need no flags. Where they
// differ, as with 107 and 108, each direction has its own entry.
#define KST_ID_PAIR(GET, SET, MISS, SEL) KST_ID(GET, CFG_WAY_GET, MISS, 0, SEL), KST_ID(SET, CFG_WAY_SET, MISS, 0, SEL)

constexpr uint8_t G = CFG_WAY_GET;
constexpr uint8_t S = CFG_WAY_SET;

// Every configuration id, in both directions.
constexpr CfgIdEntry kIds[] = {
    KST_ID_PAIR(101, 102, MISS_FAILED, kSel101),
    KST_ID_PAIR(103, 104, MISS_FAILED, kSel103),
    KST_ID_PAIR(105, 106, MISS_FAILED, kSel105),
    KST_ID(107, G, MISS_FAILED, 0, kSel107),
    KST_ID(108, S, MISS_FAILED, 0, kSelAll),
    KST_ID(109, G, MISS_FAILED, 0, kSel109),
    KST_ID(110, S, MISS_FAILED, 0, kSel110),
    KST_ID_PAIR(111, 112, MISS_FAILED, kSelAll),
    KST_ID_PAIR(113, 114, MISS_FAILED, kSelAll),
    KST_ID_PAIR(115, 116, MISS_FAILED, kSel115),
    KST_ID_PAIR(117, 118, MISS_FAILED, kSel117),
    KST_ID_PAIR(119, 120, MISS_FAILED, kSelAll),
    KST_ID_PAIR(121, 122, MISS_FAILED, kSel121),
    KST_ID_PAIR(123, 124, MISS_FAILED, kSelAll),
    KST_ID_PAIR(125, 126, MISS_FAILED, kSel125),
    KST_ID_PAIR(127, 128, MISS_FAILED, kSelAll),
    KST_ID_PAIR(129, 130, MISS_FAILED, kSelAll),
    KST_ID_PAIR(131, 132, MISS_SILENT, kSelAll),
    KST_ID(133, G, MISS_SILENT, ID_ANY_SELECTOR, kSelAll),
    KST_ID(134, S, MISS_SILENT, ID_ANY_SELECTOR, kSelAll),
    KST_ID(135, G, MISS_SILENT, 0, kSel135),
    KST_ID(136, S, MISS_SILENT, 0, kSel136),
    KST_ID_PAIR(137, 138, MISS_SILENT, kSelAll),
    KST_ID_PAIR(139, 140, MISS_SILENT, kSelAll),
    KST_ID_PAIR(143, 144, MISS_SILENT, kSel143),
    KST_ID_PAIR(145, 146, MISS_SILENT, kSelAll),
    KST_ID(147, G, MISS_IPC, 0, kSel147),
    KST_ID(148, S, MISS_ISP, 0, kSel147),
    KST_ID(149, G, MISS_IPC, 0, kSel147),
    KST_ID(150, S, MISS_ISP, 0, kSel150),
    KST_ID(151, G, MISS_IPC, 0, kSelAll),
    KST_ID(152, S, MISS_ISP_EX, 0, kSelAll),
    KST_ID_PAIR(153, 154, MISS_SILENT, kSelAll),
    KST_ID_PAIR(155, 156, MISS_IPC, kSelAll),
    KST_ID_PAIR(157, 158, MISS_FAILED, kSel157),
    KST_ID(161, G, MISS_FAILED, 0, kSelAll),
    KST_ID_PAIR(187, 188, MISS_SILENT, kSelAll),
    KST_ID(200, G, MISS_SILENT, ID_ANY_SELECTOR, kSelAll),
    KST_ID(201, S, MISS_SILENT, ID_ANY_SELECTOR, kSelAll),
    KST_ID_PAIR(301, 302, MISS_FAILED, kSelAll),
    KST_ID_PAIR(400, 401, MISS_SILENT, kSelAll),
    KST_ID(403, S, MISS_SILENT, 0, kSelAll),
    KST_ID_PAIR(404, 405, MISS_SILENT, kSelAll),
    KST_ID(500, G, MISS_SILENT, ID_PREVIEW_LOG, kSelAll),
    KST_ID(501, S, MISS_SILENT, 0, kSelAll),
    KST_ID(502, S, MISS_SILENT, 0, kSelAll),
    KST_ID(503, S, MISS_SILENT, 0, kSelAll),
    KST_ID(504, G, MISS_SILENT, 0, kSel504),
    KST_ID(505, S, MISS_SILENT, 0, kSel505),
};

#undef KST_ID_PAIR
#undef KST_ID

// Packs the direction into bit 48, the id into bits 32 to 47 and the selector into the low 32
// bits, so keys cannot overlap. Get, id 101 (0x65), selector 0x4 gives 0x1006500000004; the set
// key for the same id lacks the leading 1.
uint64_t RowKey(bool bGet, uint32_t dwId, uint32_t dwSelector)
{
    return (static_cast<uint64_t>(bGet ? 1 : 0) << 48) | (static_cast<uint64_t>(dwId & 0xFFFFu) << 32) | dwSelector;
}

// The id table, the rows of every area and the factories of the static records,
// indexed once.
struct CfgIndex {
    std::unordered_map<uint32_t, const CfgIdEntry*> ids; // way << 16 | id
    // Holds pointers into the area tables, which must therefore outlive the index.
    std::unordered_map<uint64_t, const CfgRow*> rows;
    CfgMakeFn statics[CFG_STATIC_COUNT] = {};
    bool kept[CFG_STATIC_COUNT] = {}; // a set row uses it and takes fields from the last read

    // Runs in two passes over the areas. The first files rows and factories; the second decides
    // which records a login keeps, and needs the per-call marks of every area first, because a row
    // may use a static that another area supplies.
    CfgIndex()
    {
        for (const CfgIdEntry& entry : kIds)
            ids[(static_cast<uint32_t>(entry.way) << 16) | entry.id] = &entry;
        const CfgAreaList list = CfgAreas();
        for (uint32_t a = 0; a < list.count; ++a) {
            const CfgArea& area = *list.areas[a];
            for (uint32_t i = 0; i < area.rowCount; ++i) {
                const CfgRow& row = area.rows[i];
                // Id 0 means that the row does not serve this direction. If two rows share a key,
                // the one filed last wins.
                if (row.getId != 0)
                    rows[RowKey(true, row.getId, row.selector)] = &row;
                if (row.setId != 0)
                    rows[RowKey(false, row.setId, row.selector)] = &row;
            }
            for (uint32_t i = 0; i < area.staticCount; ++i) {
                // An index outside the table is skipped rather than written past its end.
                if (area.statics[i].index < CFG_STATIC_COUNT)
                    statics[area.statics[i].index] = area.statics[i].make;
            }
        }
        bool abPerCall[CFG_STATIC_COUNT] = {};
        for (uint32_t a = 0; a < list.count; ++a) {
            const CfgArea& area = *list.areas[a];
            for (uint32_t i = 0; i < area.staticCount; ++i) {
                if (area.statics[i].index < CFG_STATIC_COUNT && area.statics[i].perCall)
                    abPerCall[area.statics[i].index] = true;
            }
            for (uint32_t i = 0; i < area.rowCount; ++i) {
                const CfgRow& row = area.rows[i];
                // A record that only get rows use is not kept, since no later set would take
                // fields from it.
                if (row.setId != 0 && row.staticIndex < CFG_STATIC_COUNT && !abPerCall[row.staticIndex])
                    kept[row.staticIndex] = true;
            }
        }
    }

    // Expects an id of at most 16 bits, as Translate passes it; higher bits would run into the
    // direction. Returns null for an id that does not exist in that direction.
    const CfgIdEntry* Id(bool bGet, uint32_t dwId) const
    {
        const auto it = ids.find((static_cast<uint32_t>(bGet ? CFG_WAY_GET : CFG_WAY_SET) << 16) | dwId);
        return it == ids.end() ? nullptr : it->second;
    }
};

const CfgIndex& Index()
{
    // Built on first use; the language guarantees that this happens once even when several threads
    // arrive together. Afterwards the index is const and is read without a lock.
    static const CfgIndex kIndex;
    return kIndex;
}

bool HasSelector(const CfgIdEntry& entry, uint32_t dwSelector)
{
    // Must come first: such an id lists only CFG_SELECTOR_ALL, so comparing would refuse other
    // values.
    if ((entry.flags & ID_ANY_SELECTOR) != 0)
        return true;
    for (uint8_t i = 0; i < entry.selectorCount; ++i) {
        if (entry.selectors[i] == dwSelector)
            return true;
    }
    return false;
}

const char* DirectionName(bool bGet)
{
    return bGet ? "ZEP_CmdPacket::CCfgInfoTranslation::CfgPacketToStruct"
                : "ZEP_CmdPacket::CCfgInfoTranslation::CfgStructToPacket";
}

void LogMiss(const CfgIdEntry& entry, bool bGet, uint32_t dwSelector)
{
    // The messages print with %d, so a selector of 0xFFFFFFFF appears as -1.
    const int32_t nSelector = static_cast<int32_t>(dwSelector);
    switch (entry.miss) {
    case MISS_FAILED:
        // __FILE__ and __LINE__ name this line, so only the direction name tells which translation
        // missed.
        ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, DirectionName(bGet), __LINE__, "Failed");
        break;
    case MISS_IPC:
        ZEP_System::Trace("Unprocessed IPC Configure assist command [%d]\n", nSelector);
        break;
    case MISS_ISP:
        ZEP_System::Trace("Unprocess isp assist command [%d]\n", nSelector);
        break;
    case MISS_ISP_EX:
        ZEP_System::Trace("Unprocess isp ex assist command [%d]\n", nSelector);
        break;
    default:
        break;
    }
}

// A lease on the login whose session serialises on this thread (its static records are
// the client's); empty when the document has no login behind it.
ZEP_ApplicationLayer::CClientLease LoginOfDocument()
{
    ZEP_ApplicationLayer::CClientLease pClient;
    ZEP_NWCommunicationEngine::ICommandSession* pSession =
        ZEP_NWCommunicationEngine::CCommandSession::SerializingSession();
    if (pSession == nullptr)
        return pClient;
    uint32_t dwHandle = ZEP_NWCommunicationEngine::CCommandSession::kNoOwner;
    // A failed query or a handle outside the client table leaves the lease empty. The range test
    // has to precede the cast to int32_t below.
    if (pSession->GetUserData(&dwHandle) != 0 || dwHandle >= ZEP_ApplicationLayer::CClientManager::kClientCount)
        return pClient;
    // The result is read from the lease alone, so callers must compare it with null before use.
    GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(dwHandle), &pClient);
    return pClient;
}

// The record a row works on: the login's kept record (set), a copy of it made for
// the call (get), or a record made for the call; null when a row that needs one has
// none. A get's copy goes to `ppReply`, to be handed to the reply's body.
IPacketBase* RowRecord(const CfgRow& row, bool bGet, CCfgLoginRecords* pStore, std::unique_lock<std::mutex>* pLock,
                       std::unique_ptr<IPacketBase>* ppLocal, std::unique_ptr<CCfgReplyRecord>* ppReply)
{
    // A row without a static may also lack a factory. The null returned then is valid and means
    // that the hook does all the work.
    if (row.staticIndex == CFG_STATIC_NONE) {
        if (row.make != nullptr)
            ppLocal->reset(row.make());
        return ppLocal->get();
    }
    // Without a login, or for a record that is not kept, the call gets a fresh record that ends
    // with it.
    if (pStore == nullptr || !CCfgLoginRecords::Kept(row.staticIndex)) {
        *ppLocal = CCfgLoginRecords::Make(row.staticIndex);
        return ppLocal->get();
    }
    // For a get the lock covers only the copying and ends on return, so parsing the reply does not
    // block the login.
    std::unique_lock<std::mutex> lock(pStore->Lock());
    // A set works on the kept record itself, so the lock moves to the caller and is held until the
    // row is done. Otherwise Adopt or Release could delete the record while it is being written
    // out.
    if (!bGet) {
        *pLock = std::move(lock);
        return pStore->Get(row.staticIndex);
    }
    *ppReply = pStore->Copy(row.staticIndex);
    // The copy belongs to the reply. What was parsed into it reaches the login only through Adopt.
    return *ppReply != nullptr ? (*ppReply)->record.get() : nullptr;
}

// Runs one row: the record (kept, copied, made for the call or none), its caption,
// the copy and the codec. A get leaves its copy of a kept record on the body.
void RunRow(const CfgRow& row, CSerializeXML& archive, CPacketCfgInfo& body, bool bGet)
{
    // Declared first, so that it ends last: the kept records belong to the client.
    ZEP_ApplicationLayer::CClientLease pLogin;
    CCfgLoginRecords* pStore = nullptr;
    if (row.staticIndex != CFG_STATIC_NONE) {
        pLogin = LoginOfDocument();
        pStore = pLogin != nullptr ? pLogin->GetConfigRecords() : nullptr;
    }
    // Declared after the lease, so it is released before the lease ends and the mutex is still
    // there.
    std::unique_lock<std::mutex> lock;
    std::unique_ptr<IPacketBase> pLocal;
    std::unique_ptr<CCfgReplyRecord> pReply;
    IPacketBase* pRecord = RowRecord(row, bGet, pStore, &lock, &pLocal, &pReply);
    // Null is an error only for a row that should have a record. The buffer is then left
    // untouched, but Translate still handles "ConfigLen" and returns 0.
    if (pRecord == nullptr && (row.staticIndex != CFG_STATIC_NONE || row.make != nullptr)) {
        KST_FAILED();
        return;
    }
    if (pRecord != nullptr && row.caption != nullptr)
        pRecord->SetCaption(row.caption);

    uint8_t* pHost = reinterpret_cast<uint8_t*>(body.m_acConfig);
    // What the row may write into the buffer: its form's block; a hook may write
    // anywhere (the feature block is as long as its reply).
    if (row.hook != nullptr)
        body.MarkUsed(CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    else if (bGet && pRecord != nullptr && row.form != nullptr)
        body.MarkUsed(row.form->size);
    // Both hook phases receive this same call, so what the first changes in the record or the body
    // is visible to the second.
    CfgCall call{archive, body, pRecord, bGet};
    // On a get the record is first filled from the document and then copied into the host buffer,
    // so the final hook sees both in their finished state.
    if (bGet) {
        if (row.hook != nullptr)
            row.hook(call, CFG_ROW_BEFORE);
        if (pRecord != nullptr) {
            archive.Serialize(*pRecord);
            if (row.form != nullptr)
                CfgCopyForm(*row.form, *pRecord, pHost, true);
        }
    } else {
        // On a set the order is reversed: host values go into the record first, and the hook can
        // then correct them before they are written out. Running the hook earlier would let the
        // copy overwrite its changes.
        if (pRecord != nullptr && row.form != nullptr)
            CfgCopyForm(*row.form, *pRecord, pHost, false);
        if (row.hook != nullptr)
            row.hook(call, CFG_ROW_BEFORE);
        if (pRecord != nullptr)
            archive.Serialize(*pRecord);
    }
    if (row.hook != nullptr)
        row.hook(call, CFG_ROW_AFTER);
    if (pReply != nullptr) {
        try {
            // If shared_ptr cannot allocate its control block, it deletes the pointer it was given
            // before throwing, so release() does not leak here.
            body.m_pReplyRecord = std::shared_ptr<CCfgReplyRecord>(pReply.release());
        } catch (...) {
            // The reply goes to the host all the same; the login keeps what it had.
            KST_FAILED();
        }
    }
}

// Both directions: the frame of the translation. Get reads "ConfigLen" except for
// id 200, whose row takes the length from its record; set writes it for every id.
uint32_t Translate(CSerializeXML& archive, CPacketCfgInfo& body, bool bGet)
{
    // The one case that returns 1. It comes before anything is read or written, so "ConfigLen" is
    // not touched either.
    if (body.m_acConfig == nullptr) {
        ZEP_System::Trace(bGet ? "CCfgInfoTranslation::CfgPacketToStruct m_acConfig is NULL\n"
                               : "CCfgInfoTranslation::CfgStructToPacket m_acConfig is NULL\n");
        return 1;
    }
    // Only the low 16 bits select the configuration: 0x00010065 is id 101.
    const uint32_t dwId = body.MainCommand & 0xFFFFu;
    const uint32_t dwSelector = body.AssistCommand;
    const CfgIndex& index = Index();
    const CfgIdEntry* pEntry = index.Id(bGet, dwId);
    bool bOwnLength = false;
    // An id missing from the table logs nothing and runs no row, but its length is still handled
    // below.
    if (pEntry != nullptr) {
        if ((pEntry->flags & ID_PREVIEW_LOG) != 0)
            ZEP_System::Trace("KESTRION_SET_PREVIEW_LIST received\n");
        if (HasSelector(*pEntry, dwSelector)) {
            // Ids that accept any selector have their row filed under CFG_SELECTOR_ALL. Id 133
            // with selector 7 is therefore looked up with that value, not with 7.
            const uint32_t dwKey = (pEntry->flags & ID_ANY_SELECTOR) != 0 ? CFG_SELECTOR_ALL : dwSelector;
            const auto it = index.rows.find(RowKey(bGet, dwId, dwKey));
            // A known selector without a row is passed over quietly; LogMiss is only for selectors
            // the id does not list.
            if (it != index.rows.end()) {
                RunRow(*it->second, archive, body, bGet);
            }
        } else {
            LogMiss(*pEntry, bGet, dwSelector);
        }
        bOwnLength = bGet && dwId == 200;
    }
    if (!bOwnLength)
        archive.Serialize(CSerializeXmlAttributeHolder(build_xml_element<1>::build(body.ConfigLen, "ConfigLen")));
    // Success here does not mean that a row ran: a missed selector or a record that could not be
    // made ends with 0 as well.
    return 0;
}

} // namespace

// ---- host forms ---------------------------------------------------------------------------

void CfgCopyForm(const CfgHostForm& form, IPacketBase& record, uint8_t* pHost, bool bGet)
{
    // Field offsets count from the body that the form picks out of the record, not from the record
    // object.
    uint8_t* pBody = static_cast<uint8_t*>(form.body(record));
    const uint8_t byWay = bGet ? CFG_WAY_GET : CFG_WAY_SET;
    for (uint32_t i = 0; i < form.count; ++i) {
        const CfgHostField& f = form.fields[i];
        // A field can serve one direction only, such as a value that is reported but not taken
        // back.
        if ((f.way & byWay) == 0)
            continue;
        // Host offsets are relative to pHost, which lets the recursive calls below reuse a form at
        // any place in the buffer.
        uint8_t* pAt = pHost + f.host;
        switch (f.kind) {
        case CFG_COPY_NUMBER: {
            // A host width of 0 means that both sides have the same width.
            const uint32_t dwHostWidth = f.hostWidth != 0 ? f.hostWidth : f.width;
            // Starting from zero makes a narrower source widen without sign: a one-byte 0xFF
            // becomes 255 in a four-byte host field. When narrowing, a little-endian machine keeps
            // the low bytes, so 0x105 becomes 0x05. Either side moves at most 4 bytes.
            uint32_t dwValue = 0;
            if (bGet) {
                std::memcpy(&dwValue, pBody + f.field, f.width < 4 ? f.width : 4);
                std::memcpy(pAt, &dwValue, dwHostWidth < 4 ? dwHostWidth : 4);
            } else {
                std::memcpy(&dwValue, pAt, dwHostWidth < 4 ? dwHostWidth : 4);
                std::memcpy(pBody + f.field, &dwValue, f.width < 4 ? f.width : 4);
            }
            break;
        }
        // Copies the full width without looking for a terminator, so bytes after the end of a text
        // travel along.
        case CFG_COPY_TEXT:
        case CFG_COPY_BLOCK:
            if (bGet)
                std::memcpy(pAt, pBody + f.field, f.width);
            else
                std::memcpy(pBody + f.field, pAt, f.width);
            break;
        // Copies up to the terminator and clears the rest, so leftovers behind it are not passed
        // on: "abc" in a width of 16 gives 3 bytes and 13 zeros. A text that fills the whole width
        // ends up without a terminator.
        case CFG_COPY_BOUNDED: {
            const char* pFrom = reinterpret_cast<const char*>(bGet ? pBody + f.field : pAt);
            uint8_t* pTo = bGet ? pAt : pBody + f.field;
            const size_t n = strnlen(pFrom, f.width);
            std::memmove(pTo, pFrom, n);
            std::memset(pTo + n, 0, f.width - n);
            break;
        }
        // Here f.field is the value itself, not an offset. A get writes its 4 bytes into the
        // buffer; a set ignores the entry.
        case CFG_COPY_FIXED:
            if (bGet)
                std::memcpy(pAt, &f.field, 4);
            break;
        case CFG_COPY_RECORD:
            CfgCopyForm(*f.form, *f.child(record, 0), pAt, bGet);
            break;
        // Copies all f.count elements, however many are in use. With a stride of 40, element 3
        // starts 120 bytes after the array. child() must return a record for each k, since the
        // result is dereferenced unchecked.
        case CFG_COPY_ARRAY:
            for (uint32_t k = 0; k < f.count; ++k)
                CfgCopyForm(*f.form, *f.child(record, k), pAt + static_cast<size_t>(k) * f.stride, bGet);
            break;
        }
    }
}

// ---- what a login keeps ------------------------------------------------------------------

CCfgLoginRecords::~CCfgLoginRecords()
{
    Release();
}

bool CCfgLoginRecords::Kept(uint16_t index)
{
    // The range test comes first because it guards the array access.
    return index < CFG_STATIC_COUNT && Index().kept[index];
}

// The caller owns the new record. The result is null for an index out of range or one that no area
// supplies a factory for.
std::unique_ptr<IPacketBase> CCfgLoginRecords::Make(uint16_t index)
{
    const CfgMakeFn pfnMake = index < CFG_STATIC_COUNT ? Index().statics[index] : nullptr;
    return std::unique_ptr<IPacketBase>(pfnMake != nullptr ? pfnMake() : nullptr);
}

// Call with the lock held, as RowRecord does; the function does not take it. The record is made on
// first use and stays owned by this object, so the pointer is good only until Adopt or Release
// replaces it.
ZEP_NWCommunicationEngine::IPacketBase* CCfgLoginRecords::Get(uint16_t index)
{
    if (!Kept(index))
        return nullptr;
    if (m_apRecord[index] == nullptr)
        m_apRecord[index] = Make(index).release();
    return m_apRecord[index];
}

// Also needs the lock held by the caller. The copy notes the current generation, by which Adopt
// later recognises whether the login's records were released in the meantime.
std::unique_ptr<CCfgReplyRecord> CCfgLoginRecords::Copy(uint16_t index)
{
    std::unique_ptr<CCfgReplyRecord> pCopy(new (std::nothrow) CCfgReplyRecord());
    if (pCopy == nullptr || !Kept(index))
        return nullptr;
    pCopy->index = index;
    pCopy->generation = m_qwGeneration;
    pCopy->record = Make(index);
    if (pCopy->record == nullptr)
        return nullptr;
    // If nothing is kept yet, the copy stays as its factory made it. A failed CopyTo gives up the
    // whole copy, so a half-filled record is not used.
    if (m_apRecord[index] != nullptr && m_apRecord[index]->CopyTo(pCopy->record.get()) != 0)
        return nullptr;
    return pCopy;
}

// Makes a reply's copy the kept record. A copy from before a release is refused: one stamped 4 no
// longer fits once Release has raised the generation to 5. A refused reply keeps its record; an
// adopted one is left with null, so a second call does nothing.
void CCfgLoginRecords::Adopt(CCfgReplyRecord& reply)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (reply.record == nullptr || !Kept(reply.index) || reply.generation != m_qwGeneration)
        return;
    delete m_apRecord[reply.index]; // a record wipes its body as it goes
    m_apRecord[reply.index] = reply.record.release();
}

// Raising the generation under the same lock as the deletion makes every outstanding copy stale at
// once. The object stays usable, and a later Get makes a new record.
void CCfgLoginRecords::Release()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    ++m_qwGeneration;
    for (IPacketBase*& pRecord : m_apRecord) {
        delete pRecord; // a record wipes its body as it goes
        pRecord = nullptr;
    }
}

// Counts the records that exist at this moment, not the ones that could be kept, since Get makes
// them only when needed.
uint32_t CCfgLoginRecords::Count()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    uint32_t n = 0;
    for (IPacketBase* pRecord : m_apRecord)
        n += pRecord != nullptr ? 1 : 0;
    return n;
}

// ---- the translation ----------------------------------------------------------------------

uint32_t CCfgInfoTranslation::CfgPacketToStruct(CSerializeXML& archive, CPacketCfgInfo& body)
{
    // Begin runs even when the translation then fails, while End is reached only on success. Code
    // in OnTranslateEnd must not be relied on to undo what OnTranslateBegin did.
    OnTranslateBegin();
    if (Translate(archive, body, true) != 0)
        return 1;
    OnTranslateEnd();
    return 0;
}

uint32_t CCfgInfoTranslation::CfgStructToPacket(CSerializeXML& archive, CPacketCfgInfo& body)
{
    OnTranslateBegin();
    if (Translate(archive, body, false) != 0)
        return 1;
    OnTranslateEnd();
    return 0;
}

// Looks up the exact key, without the mapping that Translate does. For an id that accepts any
// selector, pass CFG_SELECTOR_ALL.
const CfgRow* CfgFindRow(bool bGet, uint32_t dwId, uint32_t dwSelector)
{
    const auto it = Index().rows.find(RowKey(bGet, dwId, dwSelector));
    return it == Index().rows.end() ? nullptr : it->second;
}

// The direction is part of the question: 101 is known for get and 102 for set, but not the other
// way round.
bool CfgKnownId(bool bGet, uint32_t dwId)
{
    return Index().Id(bGet, dwId) != nullptr;
}

// True means that the selector is accepted, not that a row exists for it; CfgFindRow answers that.
bool CfgKnownSelector(bool bGet, uint32_t dwId, uint32_t dwSelector)
{
    const CfgIdEntry* pEntry = Index().Id(bGet, dwId);
    return pEntry != nullptr && HasSelector(*pEntry, dwSelector);
}

} // namespace ZEP_CmdPacket
