// The configuration translation: between the host's flat structure in a
// configuration body's buffer and the configuration record that the body's id
// and selector name.
//
// How it is organised
// -------------------
// The frame (cfginfotranslation.cpp) holds the table of every configuration id
// and its selectors, in both directions, with what an unknown selector logs. It
// finds the row of a (direction, id, selector), runs it and handles "ConfigLen".
// A selector that the id table knows but that no area gives a row for is
// recognised and does nothing: that is how an area not built yet stays idle.
//
// An area (cfginfotranslation<area>.cpp) brings only data:
//  - rows (CfgRow): get id, set id (0 where the direction does not exist),
//    selector, the record (a static record index, or a factory of a record local
//    to the call), the caption the translation gives it, its host form, and an
//    optional hook for the few rows that do something special;
//  - host forms (CfgHostForm): the host block of one record as a list of copies
//    (CfgHostField), each a host offset, a record body offset, a width and a kind:
//    number (with its own host width), whole char[N], bounded char[N], a fixed
//    word written on get, a block of bytes, a member record (its own form at a
//    host offset) or an array of N member records with a stride. One piece of
//    code walks every form in both directions;
//  - the factories of the static records its rows use (CfgStaticDef).
//
// To add an area:
//  1. In cfginfotranslation<area>.cpp, write the host forms with the
//     KST_CFG_HOST_* macros below, taking host offsets from the area's public
//     header (client/include/kestrioncfg<area>.h, offsetof of its structures),
//     so that the compiler keeps the two in step.
//  2. Write the rows, one per (get id, set id, selector) of the area that moves a
//     record, with KST_CFG_ROW_STATIC or KST_CFG_ROW_LOCAL (a row with a hook is a
//     CfgRow written out). A selector that only one direction serves gets 0 as the
//     other id; a selector that carries nothing needs no row. Static records: one
//     CfgStaticDef each (KST_CFG_STATIC), indexed by ECfgStatic. A row's hook runs
//     before the codec and after it (CfgCall), for what the data cannot say: a fixed
//     valid word, a caption given before each encode, a length taken from the record.
//  3. Define the area: KST_CFG_AREA_DEFINE(Name, kRows, kStatics) (or
//     KST_CFG_AREA_DEFINE_ROWS(Name, kRows) without static records), and add
//     the one line KST_CFG_AREA(Name) to cfginfotranslationareas.cpp. The frame
//     is not touched: its id table already knows every id and selector.
//  4. Tests: add the area's rows to tests/data/config/table_a_rows.inc (with the
//     fixtures of read-only rows), its host fields to table_b_fields.inc and its
//     record shapes to table_c_shapes.inc, transcribed from the area's tables, never
//     from this code (tests/data/config/README.md). The sweep, the shape probes and
//     the round trips pick them up by themselves. The idle rows of every id are in
//     table_a_idle.inc already.
//
// Static records belong to a login (cfgloginrecords.h): a login keeps its own copy
// of a record only where a later set of the area needs fields of the last read, made
// on first use and wiped and freed when it stops, so a value never travels between
// devices. A get decodes into a copy made for the call, which the login keeps only
// once the export has accepted the reply; a set works on the kept record under the
// login's lock (inside the command session's lock). A record that no set needs, and
// every record of a translation without a login behind it (a document decoded by
// itself), is made for the one call.
#pragma once
#include <cstdint>
#include <new>

#include "cfgloginrecords.h"

namespace ZEP_SerializeObject {
class CSerializeXML;
}
namespace ZEP_NWCommunicationEngine {
struct IPacketBase;
}

namespace ZEP_CmdPacket {

using ZEP_NWCommunicationEngine::IPacketBase;
class CPacketCfgInfo;

// The static records, in their order of construction.
enum ECfgStatic : uint16_t {
    CFG_STATIC_NET_CFG,
    CFG_STATIC_NET_MANAGER,
    CFG_STATIC_IPC_ISP_CFG,
    CFG_STATIC_NVR_ISP_CFG,
    CFG_STATIC_PIC_CFG,
    CFG_STATIC_COMPRESS_CFG,
    CFG_STATIC_COMPRESS_RES_FRAME_RATE,
    CFG_STATIC_RECORD_SCHEDULE,
    CFG_STATIC_TIME,
    CFG_STATIC_PTZ_PRO_CFG,
    CFG_STATIC_DECODER_CFG,
    CFG_STATIC_ALARM_CFG,
    CFG_STATIC_VEDIO_CFG,
    CFG_STATIC_USER_CFG,
    CFG_STATIC_USER_1, // serves no id
    CFG_STATIC_QK_USER_1,
    CFG_STATIC_USER_2, // serves no id
    CFG_STATIC_QK_USER_2,
    CFG_STATIC_USER_3, // serves no id
    CFG_STATIC_QK_USER_3,
    CFG_STATIC_DEVICE_INFO,
    CFG_STATIC_DEVICE_INFO_EX,
    CFG_STATIC_DEVICE_CFG,
    CFG_STATIC_STORAGE_CFG,
    CFG_STATIC_DEVICE_STATE,
    CFG_STATIC_MAINTENANCE,
    CFG_STATIC_DEVICE_CUSTOM, // serves no id
    CFG_STATIC_TEVO,
    CFG_STATIC_NAT_STATUS,
    CFG_STATIC_VOICE_PARAM,
    CFG_STATIC_CMS_STORAGE,
    CFG_STATIC_DEVICE_ID,
    CFG_STATIC_PROTOCOL,
    CFG_STATIC_SOURCE_DEV_INFO_CFG,
    CFG_STATIC_DISP_DEV_CFG,
    CFG_STATIC_RTMP_PUSH_ALL_CFG,
    CFG_STATIC_VGA_PARA_CFG,
    CFG_STATIC_VO_OUT_CFG,
    CFG_STATIC_ISP_TEMPLATE_CFG,
    CFG_STATIC_APP_FEATURE_CFG,
    CFG_STATIC_FRONT_DEVICE_LIST,
    CFG_STATIC_FRONT_DEVICE_STATE_LIST,
    CFG_STATIC_PREVIEW_LIST,
    CFG_STATIC_CONTROL_PREVIEW,
    CFG_STATIC_MONITOR_RES_CAP_LIST,
    CFG_STATIC_MONITOR_RES_LIST,
    CFG_STATIC_RES_FRAME_CAP_TABLE,
    CFG_STATIC_RES_FRAME_CAP_TABLE_EX,
    CFG_STATIC_RES_BITRATE_CAP_TABLE,
    CFG_STATIC_VIDEO_INPUT_CFG,
    CFG_STATIC_COUNT,
    CFG_STATIC_NONE = 0xFFFF,
};
static_assert(CFG_STATIC_COUNT == kCfgStaticRecordCount, "fifty static records");

// The whole-record selector.
constexpr uint32_t CFG_SELECTOR_ALL = 0xFFFFFFFFu;

// ---- host forms ---------------------------------------------------------------------

enum ECfgCopy : uint8_t {
    CFG_COPY_NUMBER,  // an integer; a narrower host field takes the low bits, a set zero-extends it
    CFG_COPY_TEXT,    // char[N] copied whole, all N bytes
    CFG_COPY_BOUNDED, // char[N] up to its first NUL, the rest of the destination NUL
    CFG_COPY_FIXED,   // get writes the u32 `field` at the host offset; set reads nothing
    CFG_COPY_BLOCK,   // `width` bytes as they are
    CFG_COPY_RECORD,  // a member record, its own form at the host offset
    CFG_COPY_ARRAY,   // `count` member records, item i at host + i * stride
};

// Which directions a copy serves.
enum ECfgWay : uint8_t {
    CFG_WAY_GET = 1,
    CFG_WAY_SET = 2,
    CFG_WAY_BOTH = 3,
};

struct CfgHostForm;
using CfgBodyFn = void* (*)(IPacketBase& record);
using CfgChildFn = IPacketBase* (*)(IPacketBase& parent, uint32_t index);

struct CfgHostField {
    uint32_t host;     // offset in the host block
    uint32_t field;    // offset in the record's body (CFG_COPY_FIXED: the value)
    uint32_t width;    // bytes in the record (number 1, 2 or 4; text N; block)
    uint8_t hostWidth; // number: bytes in the host block, 0 for the record's width
    ECfgCopy kind;
    uint8_t way;       // ECfgWay bits
    CfgChildFn child;  // record and array: the member (item `index` of an array)
    const CfgHostForm* form; // record and array: the member's form
    uint32_t count;    // array: items
    uint32_t stride;   // array: bytes per item in the host block
};

struct CfgHostForm {
    const char* name;
    uint32_t size;     // bytes of the host block
    CfgBodyFn body;    // the record's body (its valid flag first)
    const CfgHostField* fields;
    uint32_t count;
};

// Walks a form: get copies the record into the block, set the block into the record.
void CfgCopyForm(const CfgHostForm& form, IPacketBase& record, uint8_t* pHost, bool bGet);

template <class R>
void* CfgBodyOf(IPacketBase& record)
{
    return &static_cast<R&>(record).m_Body;
}

constexpr CfgHostField CfgHostCopy(uint32_t dwHost, uint32_t dwField, uint32_t dwWidth, ECfgCopy eKind,
                                   uint8_t byWay = CFG_WAY_BOTH, uint8_t byHostWidth = 0)
{
    return CfgHostField{dwHost, dwField, dwWidth, byHostWidth, eKind, byWay, nullptr, nullptr, 0, 0};
}

constexpr CfgHostField CfgHostMember(uint32_t dwHost, CfgChildFn pfnChild, const CfgHostForm* pForm,
                                     uint32_t dwCount = 0, uint32_t dwStride = 0, uint8_t byWay = CFG_WAY_BOTH)
{
    return CfgHostField{dwHost, 0, 0, 0, dwCount == 0 ? CFG_COPY_RECORD : CFG_COPY_ARRAY, byWay, pfnChild,
                        pForm, dwCount, dwStride};
}

// Body field F of body type B at host offset HOST: a number, a whole text, a bounded text.
#define KST_CFG_HOST_NUMBER(B, F, HOST, ...)                                                                    \
    ::ZEP_CmdPacket::CfgHostCopy((HOST), static_cast<uint32_t>(offsetof(B, F)),                                  \
                                 static_cast<uint32_t>(sizeof(B::F)), ::ZEP_CmdPacket::CFG_COPY_NUMBER, ##__VA_ARGS__)
#define KST_CFG_HOST_TEXT(B, F, HOST, ...)                                                                      \
    ::ZEP_CmdPacket::CfgHostCopy((HOST), static_cast<uint32_t>(offsetof(B, F)),                                  \
                                 static_cast<uint32_t>(sizeof(B::F)), ::ZEP_CmdPacket::CFG_COPY_TEXT, ##__VA_ARGS__)
#define KST_CFG_HOST_BOUNDED(B, F, HOST, ...)                                                                   \
    ::ZEP_CmdPacket::CfgHostCopy((HOST), static_cast<uint32_t>(offsetof(B, F)),                                  \
                                 static_cast<uint32_t>(sizeof(B::F)), ::ZEP_CmdPacket::CFG_COPY_BOUNDED, ##__VA_ARGS__)
// SIZE bytes of the body from body offset FIELD at host offset HOST.
#define KST_CFG_HOST_BLOCK(HOST, FIELD, SIZE, ...) \
    ::ZEP_CmdPacket::CfgHostCopy((HOST), (FIELD), (SIZE), ::ZEP_CmdPacket::CFG_COPY_BLOCK, ##__VA_ARGS__)
// Get writes VALUE (a u32) at HOST whatever the record holds.
#define KST_CFG_HOST_FIXED(HOST, VALUE) \
    ::ZEP_CmdPacket::CfgHostCopy((HOST), (VALUE), 4, ::ZEP_CmdPacket::CFG_COPY_FIXED, ::ZEP_CmdPacket::CFG_WAY_GET)
// Member M of record class C, with its form FORM, at HOST.
#define KST_CFG_HOST_RECORD(C, M, HOST, FORM, ...)                                                              \
    ::ZEP_CmdPacket::CfgHostMember(                                                                              \
        (HOST),                                                                                                  \
        [](::ZEP_NWCommunicationEngine::IPacketBase& parent, uint32_t) -> ::ZEP_NWCommunicationEngine::IPacketBase* { \
            return &static_cast<C&>(parent).M;                                                                   \
        },                                                                                                       \
        &(FORM), 0, 0, ##__VA_ARGS__)
// The N items of array member M of record class C, item i at HOST + i * STRIDE.
#define KST_CFG_HOST_ARRAY(C, M, HOST, FORM, N, STRIDE, ...)                                                    \
    ::ZEP_CmdPacket::CfgHostMember(                                                                              \
        (HOST),                                                                                                  \
        [](::ZEP_NWCommunicationEngine::IPacketBase& parent,                                                     \
           uint32_t index) -> ::ZEP_NWCommunicationEngine::IPacketBase* {                                        \
            return &static_cast<C&>(parent).M[static_cast<int32_t>(index)];                                      \
        },                                                                                                       \
        &(FORM), (N), (STRIDE), ##__VA_ARGS__)
// A form of record class R, SIZE host bytes, from the array FIELDS.
#define KST_CFG_FORM(NAME, R, SIZE, FIELDS)                                                                     \
    constexpr ::ZEP_CmdPacket::CfgHostForm NAME                                                                  \
    {                                                                                                            \
        #NAME, (SIZE), &::ZEP_CmdPacket::CfgBodyOf<R>, FIELDS,                                                   \
            static_cast<uint32_t>(sizeof(FIELDS) / sizeof((FIELDS)[0]))                                          \
    }

// ---- rows -------------------------------------------------------------------------------

using CfgMakeFn = IPacketBase* (*)();

// A row's hook sees the call.
struct CfgCall {
    ZEP_SerializeObject::CSerializeXML& archive;
    CPacketCfgInfo& body;
    IPacketBase* record; // null for a row without a record
    bool get;
};

enum ECfgRowStage : uint8_t {
    CFG_ROW_BEFORE, // record ready and captioned; get: before the decode, set: after the copy in
    CFG_ROW_AFTER,  // get: after the copy out, set: after the encode
};
using CfgRowHookFn = void (*)(CfgCall& call, ECfgRowStage eStage);

struct CfgRow {
    uint16_t getId;      // 0: no get
    uint16_t setId;      // 0: no set
    uint32_t selector;   // CFG_SELECTOR_ALL, a bit or a small index
    uint16_t staticIndex; // ECfgStatic, or CFG_STATIC_NONE for a record local to the call
    CfgMakeFn make;      // the local record (null with a static record or none)
    const char* caption; // given through SetCaption; null for none
    const CfgHostForm* form; // null: nothing is copied
    CfgRowHookFn hook;
};

struct CfgStaticDef {
    uint16_t index; // ECfgStatic
    CfgMakeFn make;
    bool perCall = false; // its set carries every field: a login keeps nothing of it
};

struct CfgArea {
    const char* name;
    const CfgRow* rows;
    uint32_t rowCount;
    const CfgStaticDef* statics;
    uint32_t staticCount;
};

// A record made without exceptions: null when it cannot be made.
template <class R>
IPacketBase* CfgMake()
{
    try {
        return new (std::nothrow) R();
    } catch (...) {
        return nullptr;
    }
}

#define KST_CFG_ROW_STATIC(GET, SET, SELECTOR, INDEX, CAPTION, FORM) \
    ::ZEP_CmdPacket::CfgRow { (GET), (SET), (SELECTOR), (INDEX), nullptr, (CAPTION), &(FORM), nullptr }
#define KST_CFG_ROW_LOCAL(GET, SET, SELECTOR, R, CAPTION, FORM)                                       \
    ::ZEP_CmdPacket::CfgRow                                                                            \
    {                                                                                                  \
        (GET), (SET), (SELECTOR), ::ZEP_CmdPacket::CFG_STATIC_NONE, &::ZEP_CmdPacket::CfgMake<R>, (CAPTION), \
            &(FORM), nullptr                                                                           \
    }
#define KST_CFG_STATIC(INDEX, R) \
    ::ZEP_CmdPacket::CfgStaticDef { (INDEX), &::ZEP_CmdPacket::CfgMake<R>, false }
// A static record whose set takes every field from the host: made for each call.
#define KST_CFG_STATIC_PER_CALL(INDEX, R) \
    ::ZEP_CmdPacket::CfgStaticDef { (INDEX), &::ZEP_CmdPacket::CfgMake<R>, true }

#define KST_CFG_AREA_DEFINE(NAME, ROWS, STATICS)                                                          \
    extern const ::ZEP_CmdPacket::CfgArea g_CfgArea##NAME;                                                \
    const ::ZEP_CmdPacket::CfgArea g_CfgArea##NAME = {#NAME, ROWS,                                        \
                                                      static_cast<uint32_t>(sizeof(ROWS) / sizeof((ROWS)[0])), \
                                                      STATICS,                                            \
                                                      static_cast<uint32_t>(sizeof(STATICS) / sizeof((STATICS)[0]))}
#define KST_CFG_AREA_DEFINE_ROWS(NAME, ROWS)                                                              \
    extern const ::ZEP_CmdPacket::CfgArea g_CfgArea##NAME;                                                \
    const ::ZEP_CmdPacket::CfgArea g_CfgArea##NAME = {                                                    \
        #NAME, ROWS, static_cast<uint32_t>(sizeof(ROWS) / sizeof((ROWS)[0])), nullptr, 0}

// The areas, in the order of cfginfotranslationareas.cpp.
struct CfgAreaList {
    const CfgArea* const* areas;
    uint32_t count;
};
CfgAreaList CfgAreas();

// ---- the translation ------------------------------------------------------------------------

class CCfgInfoTranslation {
public:
    // Get: the record from the reply into the body's buffer, the reply's "ConfigLen"
    // into the body. 1 when the body has no buffer, else 0.
    uint32_t CfgPacketToStruct(ZEP_SerializeObject::CSerializeXML& archive, CPacketCfgInfo& body);
    // Set: the body's buffer into the record, the record and "ConfigLen" into the
    // request. 1 when the body has no buffer, else 0.
    uint32_t CfgStructToPacket(ZEP_SerializeObject::CSerializeXML& archive, CPacketCfgInfo& body);
    uint32_t OnTranslateBegin() { return 0; }
    uint32_t OnTranslateEnd() { return 0; }
};

// The row of a direction, id and selector; null when none (for tests).
const CfgRow* CfgFindRow(bool bGet, uint32_t dwId, uint32_t dwSelector);
// Whether the id table knows the id in that direction, and the selector of it (for tests).
bool CfgKnownId(bool bGet, uint32_t dwId);
bool CfgKnownSelector(bool bGet, uint32_t dwId, uint32_t dwSelector);

} // namespace ZEP_CmdPacket
