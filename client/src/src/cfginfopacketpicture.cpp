// Picture element records, the motion grid, the name lattices and the picture
// configuration.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cfginfopacket.h"
#include "serializexml/serializexmlattribute.h"
#include "trace.h"

namespace ZEP_CmdPacket
{
namespace
{
// Digits for the motion text; the lattice text takes the lower-case table below. Both readers
// parse with strtoul or strtol in base 16, which accept either case, so the choice shows only in
// what is written.
const char kUpperHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

// One group covers 32 cells. The division has to come out even: if rows times columns were not a
// multiple of 32, the cells left over would be neither written nor read.
constexpr uint32_t MOTION_GROUPS = CFG_MOTION_ROWS * CFG_MOTION_COLUMNS / 32;
constexpr uint32_t MOTION_GROUP_DIGITS = 8;

// "MotionScope": per row two groups of "%08X", columns 0-31 and 32-63, the
// leftmost column of each half in the lowest bit.
void MotionToText(const uint8_t* pGrid, char* pszText)
{
    // Groups run through the grid in storage order, so group g starts at cell g * 32. With 64
    // columns, group 5 is the right half of row 2.
    for (uint32_t g = 0; g < MOTION_GROUPS; ++g)
    {
        uint32_t dwWord = 0;
        for (uint32_t b = 0; b < 32; ++b)
        {
            // Any non-zero cell counts as set, so a cell holding 2 is written as a 1 bit and comes
            // back as 1 after a decode.
            if (pGrid[g * 32 + b] != 0)
                dwWord |= 1u << b;
        }
        // The highest four bits go out first: d = 0 shifts by 28 and d = 7 by 0. If only column 0
        // is set the word is 1 and the group reads "00000001"; if only column 31 is set it reads
        // "80000000".
        for (uint32_t d = 0; d < MOTION_GROUP_DIGITS; ++d)
            pszText[g * MOTION_GROUP_DIGITS + d] = kUpperHex[(dwWord >> (28 - 4 * d)) & 0xF];
    }
    // The terminator sits one past the last digit, so the target needs room for MOTION_GROUPS * 8
    // + 1 characters.
    pszText[MOTION_GROUPS * MOTION_GROUP_DIGITS] = '\0';
}

// Every cell is rewritten: where the text does not reach, the cells become 0.
void MotionFromText(const char* pszText, size_t nCapacity, uint8_t* pGrid)
{
    // Bounding the scan by the buffer size keeps a text that fills the buffer without a terminator
    // from being read past its end.
    const size_t nLength = strnlen(pszText, nCapacity);
    // Declared outside the loop, so it stays in force for every strtoul call below and ends when
    // the function returns.
    const ZEP_SerializeObject::CXmlCLocaleScope scope;
    for (uint32_t g = 0; g < MOTION_GROUPS; ++g)
    {
        // A fresh zeroed buffer for each group: at most 8 of its 16 characters are filled, so
        // strtoul meets a terminator after this group's digits instead of running on into the next
        // group.
        char acGroup[16] = {};
        const size_t nStart = static_cast<size_t>(g) * MOTION_GROUP_DIGITS;
        // The comparison also protects the unsigned subtraction: with nStart beyond nLength the
        // difference would wrap to a huge number and 8 characters past the text would be copied.
        // With 83 characters of text, group 10 starts at 80 and copies 3.
        if (nStart < nLength)
            memcpy(acGroup, pszText + nStart, nLength - nStart < MOTION_GROUP_DIGITS ? nLength - nStart : MOTION_GROUP_DIGITS);
        // A group cut short is read as a smaller number, not padded on the right: a remainder of
        // "12" gives 0x12, which sets columns 1 and 4 of that half. An empty group gives 0, and
        // parsing stops at the first character that is not a hex digit.
        const uint32_t dwWord = static_cast<uint32_t>(strtoul(acGroup, nullptr, 16));
        for (uint32_t b = 0; b < 32; ++b)
            pGrid[g * 32 + b] = (dwWord >> b) & 1u;
    }
}

// The step table moves only the text in the scratch area; this hook translates between that text
// and the grid in the body. It ignores whether the decode was complete, so the grid is rewritten
// after a partial decode too, unlike the lattice in LatticeHook.
void MotionHook(IPacketBase& self, ECfgStage eStage, bool, bool)
{
    // The cast is unchecked. It holds because CPacketMotion::Desc is where this hook is installed;
    // putting it on another record would read the wrong memory.
    CPacketMotion& record = static_cast<CPacketMotion&>(self);
    char* pszText = record.m_Scratch.MotionScope;
    // Clearing first means that a decode which finds no "MotionScope" works on an empty text and
    // gives a grid of zeros, not the cells of a text left from an earlier run.
    if (eStage == CFG_STAGE_BEGIN)
        memset(pszText, 0, sizeof(record.m_Scratch.MotionScope));
    else if (eStage == CFG_STAGE_DECODED)
        MotionFromText(pszText, sizeof(record.m_Scratch.MotionScope), record.m_Body.Grid);
    else
        MotionToText(record.m_Body.Grid, pszText);
}

// The lattice holds ((Width + 7) / 8) * Height bytes, counted in 64 bits so that
// no Width or Height from a document can overflow it, and cut at 720 with a line.
int64_t LatticeLength(int32_t nWidth, int32_t nHeight)
{
    // Each row is rounded up to whole bytes: Width 12 and Height 16 give 19 / 8 = 2 bytes per row
    // and 32 in all. Widening before adding 7 matters for a Width near the 32-bit maximum. A Width
    // of 0 gives 0, and a Width of -15 or less with a positive Height gives a negative count, for
    // which the loops in the two converters do not run.
    return (static_cast<int64_t>(nWidth) + 7) / 8 * static_cast<int64_t>(nHeight);
}

// Writes two lower-case digits per byte, high half first, so 0x3C becomes "3c". It adds no
// terminator: the end of the text rests on the zeros LatticeHook put into the buffer at the begin
// stage.
void LatticeToText(const uint8_t* pLattice, int64_t nBytes, char* pszText, const char* pszCutLine)
{
    for (int64_t i = 0; i < nBytes; ++i)
    {
        // The test sits inside the loop so that the cut is traced once and only when bytes are
        // really dropped: a count of 720 finishes silently, while 721 writes 720 bytes, traces the
        // line and stops.
        if (i >= CFG_MAX_LATTICE)
        {
            ZEP_System::Trace("%s", pszCutLine);
            break;
        }
        pszText[2 * i] = kLowerHex[pLattice[i] >> 4];
        pszText[2 * i + 1] = kLowerHex[pLattice[i] & 0xF];
    }
}

// Reads as many pairs as the dimensions ask for, whatever the length of the text. Lattice bytes
// beyond nBytes are not touched and keep what they held.
void LatticeFromText(const char* pszText, int64_t nBytes, uint8_t* pLattice, const char* pszCutLine)
{
    // Only the first two characters are ever replaced, so the third stays zero and ends the number
    // after two digits.
    char acPair[4] = {};
    const ZEP_SerializeObject::CXmlCLocaleScope scope;
    // k counts characters and k / 2 is the byte it belongs to, which is why the limit is tested on
    // k / 2.
    for (int64_t k = 0; k < 2 * nBytes; k += 2)
    {
        if (k / 2 >= CFG_MAX_LATTICE)
        {
            ZEP_System::Trace("%s", pszCutLine);
            break;
        }
        // Where the text is shorter than the dimensions call for, the cleared buffer supplies
        // empty pairs, which parse as 0: four bytes expected from "ff" give ff 00 00 00. A single
        // last digit "f" gives 0x0f, not 0xf0.
        acPair[0] = pszText[k];
        acPair[1] = pszText[k + 1];
        pLattice[k / 2] = static_cast<uint8_t>(strtol(acPair, nullptr, 16));
    }
}

// Shared by both name records, which have the same Width, Height, Lattice and scratch text
// members; just the two trace lines differ. A record type used here must offer those members.
template <class TRecord>
void LatticeHook(TRecord& record, ECfgStage eStage, bool bComplete, const char* pszWriteLine, const char* pszReadLine)
{
    char* pszText = record.m_Scratch.Lattice;
    // Taken from the body at the time of the call. At the decoded stage this relies on the steps
    // having already stored Width and Height from the document.
    const int64_t nBytes = LatticeLength(record.m_Body.Width, record.m_Body.Height);
    if (eStage == CFG_STAGE_BEGIN)
        memset(pszText, 0, sizeof(record.m_Scratch.Lattice));
    else if (eStage == CFG_STAGE_DECODED)
    {
        // A partial decode may have brought new dimensions without a matching text, or the
        // reverse, so this hook then leaves the lattice bytes as they are. Encoding has no such
        // condition.
        if (bComplete)
            LatticeFromText(pszText, nBytes, record.m_Body.Lattice, pszReadLine);
    }
    else
        LatticeToText(record.m_Body.Lattice, nBytes, pszText, pszWriteLine);
}

// Supplies the concrete record type and its own trace lines. The cast is unchecked, so the hook
// belongs solely in the descriptor of CPacketAliasName.
void AliasNameHook(IPacketBase& self, ECfgStage eStage, bool, bool bComplete)
{
    LatticeHook(static_cast<CPacketAliasName&>(self), eStage, bComplete,
                "CPacketAliasName::Serialize Write i>=DVR_MAX_LATTICE_BUFSIZE\n",
                "CPacketAliasName::Serialize Read i>=DVR_MAX_LATTICE_BUFSIZE\n");
}

// Same arrangement for CPacketAliasName_1; swapping the two hooks would compile, since both have
// the same signature, but would cast to the wrong record.
void AliasName1Hook(IPacketBase& self, ECfgStage eStage, bool, bool bComplete)
{
    LatticeHook(static_cast<CPacketAliasName_1&>(self), eStage, bComplete,
                "CPacketAliasName_1::Serialize Write i>=DVR_MAX_LATTICE_BUFSIZE\n",
                "CPacketAliasName_1::Serialize Read i>=DVR_MAX_LATTICE_BUFSIZE\n");
}

// One range spans two fields: it starts at ptza and is as long as ptza and ptzid together. That is
// right only while ptzid directly follows ptza in the body, with no padding or new field between
// them.
constexpr CfgKeep kHandleExceptionKeeps[] = {
    {offsetof(tagHandleExceptionBody, ptza), sizeof(tagHandleExceptionBody::ptza) + sizeof(tagHandleExceptionBody::ptzid)}};
// Built the same way from vw and wh, which must stay neighbours in that order.
constexpr CfgKeep kMosaicKeeps[] = {
    {offsetof(tagMosaicBody, vw), sizeof(tagMosaicBody::vw) + sizeof(tagMosaicBody::wh)}};
// Reserved has no step in either name record, so the descriptors refer to those bytes solely
// through these ranges.
constexpr CfgKeep kAliasNameKeeps[] = {{offsetof(tagAliasNameBody, Reserved), sizeof(tagAliasNameBody::Reserved)}};
constexpr CfgKeep kAliasName1Keeps[] = {{offsetof(tagAliasName_1Body, Reserved), sizeof(tagAliasName_1Body::Reserved)}};

// Describes one element of the Name array as an attribute of its own. The offset is the start of
// the array plus two bytes per index, so NameValue<3> lies 6 bytes in. It is optional: a missing
// value does not make the decode incomplete.
template <uint32_t I>
constexpr CfgStep NameValue(const char* pszName)
{
    return CfgAttribute<uint16_t>(pszName, offsetof(tagAliasName_1Body, Name) + I * sizeof(uint16_t), CFG_OPTIONAL);
}
} // namespace

// The step table and the descriptor are static constants, so the returned reference stays valid
// after the call and repeated calls give the same object. The other Desc methods follow this
// pattern.
const CfgRecordDesc& CPacketChromaSec::Desc()
{
    using B = tagChromaSecBody;
    // The first seven attributes form the chain that decides whether the record was read whole.
    // The two sharpness values are optional, so a document without them still gives a valid
    // record.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, TimeSegEnable, CFG_CHAIN), KST_CFG_ATTR(B, StartTime, CFG_CHAIN),
        KST_CFG_ATTR(B, StopTime, CFG_CHAIN),      KST_CFG_ATTR(B, Brightness, CFG_CHAIN),
        KST_CFG_ATTR(B, Contrast, CFG_CHAIN),      KST_CFG_ATTR(B, Saturation, CFG_CHAIN),
        KST_CFG_ATTR(B, Hue, CFG_CHAIN),           KST_CFG_ATTR(B, HSharpness, CFG_OPTIONAL),
        KST_CFG_ATTR(B, VSharpness, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketChromaSec), kSteps);
    return kDesc;
}

// ChromaSec is the single step and it marks, so the record counts as valid once that part was
// read.
const CfgRecordDesc& CPacketChroma::Desc()
{
    using C = CPacketChroma;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ChromaSec, "ChromaSec", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketChroma), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Decode reads "MonitorMask" last, encode writes it before the two texts.
const CfgRecordDesc& CPacketHandleException::Desc()
{
    using B = tagHandleExceptionBody;
    // Steps run in table order, so the table is also the order on the wire. MonitorMask has two
    // entries for the same body field, each limited to one direction; without those limits it
    // would be handled twice in one pass.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, HandleType, CFG_CHAIN),
        KST_CFG_ATTR(B, RecordChannelMask, CFG_CHAIN),
        KST_CFG_ATTR(B, SnapshotChannelMask, CFG_CHAIN),
        KST_CFG_ATTR(B, AlarmOutChannelMask, CFG_CHAIN),
        KST_CFG_ATTR(B, MonitorMask, CFG_CHAIN, CFG_ENCODE),
        KST_CFG_ATTR(B, ptza, CFG_CHAIN),
        KST_CFG_ATTR(B, ptzid, CFG_CHAIN),
        KST_CFG_ATTR(B, MonitorMask, CFG_CHAIN, CFG_DECODE),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketHandleException), kSteps)
                                               .Fixed("HandleException")
                                               .Keeps(kHandleExceptionKeeps);
    return kDesc;
}

const CfgRecordDesc& CPacketVILost::Desc()
{
    using C = CPacketVILost;
    // Only Enable is in the chain, so the other two parts do not affect validity. HandleException
    // is passed without a name because its own descriptor fixes one; VILostTime gets its name from
    // the step.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagVILostBody, Enable, CFG_CHAIN),
        KST_CFG_MEMBER(C, HandleException, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, VILostTime, "VILostTime", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVILost), kSteps);
    return kDesc;
}

// All five attributes are chained, so an area with one corner coordinate missing does not count as
// read whole.
const CfgRecordDesc& CPacketMosaicInfo::Desc()
{
    using B = tagMosaicInfoBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, HideAreaTopLeftX, CFG_CHAIN),
        KST_CFG_ATTR(B, HideAreaTopLeftY, CFG_CHAIN),
        KST_CFG_ATTR(B, HideAreaBottomRightX, CFG_CHAIN),
        KST_CFG_ATTR(B, HideAreaBottomRightY, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketMosaicInfo), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketMosaic::Desc()
{
    using B = tagMosaicBody;
    using C = CPacketMosaic;
    // The three attributes decide validity; MosaicInfo is optional, so a document that lists no
    // areas can still give a valid record.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, EnableMosaic, CFG_CHAIN),
        KST_CFG_ATTR(B, vw, CFG_CHAIN),
        KST_CFG_ATTR(B, wh, CFG_CHAIN),
        KST_CFG_MEMBER(C, MosaicInfo, "MosaicInfo", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketMosaic), kSteps).Keeps(kMosaicKeeps);
    return kDesc;
}

const CfgRecordDesc& CPacketOSDCfg::Desc()
{
    using B = tagOSDCfgBody;
    // The table fixes the order of the attributes, and here vh comes before vw. Reordering the
    // entries would change what is written.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, ShowOsd, CFG_CHAIN),      KST_CFG_ATTR(B, vh, CFG_CHAIN),
        KST_CFG_ATTR(B, vw, CFG_CHAIN),           KST_CFG_ATTR(B, TimeTopLeftX, CFG_CHAIN),
        KST_CFG_ATTR(B, TimeTopLeftY, CFG_CHAIN), KST_CFG_ATTR(B, NameTopLeftX, CFG_CHAIN),
        KST_CFG_ATTR(B, NameTopLeftY, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketOSDCfg), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketMotion::Desc()
{
    using B = tagMotionBody;
    using S = tagMotionScratch;
    using C = CPacketMotion;
    // MotionScope is the one step whose offset counts from the scratch area, as CFG_SPACE_SCRATCH
    // says; without that argument the same offset would be applied to the body. The grid has no
    // step of its own and changes only through MotionHook. As the text is chained, a document
    // without it does not give a whole record, though the grid is still rewritten.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, Senstive, CFG_CHAIN),
        KST_CFG_ATTR(B, XScope, CFG_CHAIN),
        KST_CFG_ATTR(B, YScope, CFG_CHAIN),
        KST_CFG_ATTR(B, XMaxScope, CFG_CHAIN),
        KST_CFG_ATTR(B, YMaxScope, CFG_CHAIN),
        KST_CFG_ATTR(S, MotionScope, CFG_CHAIN, CFG_BOTH, 0, CFG_SPACE_SCRATCH),
        KST_CFG_MEMBER(C, HandleException, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, MotionTime, "MotionTime", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketMotion), kSteps).Hook(MotionHook);
    return kDesc;
}

// The font record alone says nothing about an archive in neither mode.
const CfgRecordDesc& CPacketFontInfo::Desc()
{
    using B = tagFontInfoBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, FontName, CFG_CHAIN),
        KST_CFG_ATTR(B, FontStyle, CFG_CHAIN),
        KST_CFG_ATTR(B, FontSize, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketFontInfo), kSteps).Fixed("FontInfo").Quiet();
    return kDesc;
}

const CfgRecordDesc& CPacketAliasName::Desc()
{
    using B = tagAliasNameBody;
    using C = CPacketAliasName;
    // Width, Height and Lattice are all chained, so AliasNameHook converts the text only when both
    // dimensions came with it. FontInfo is optional and uses the fixed name from its own
    // descriptor.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Name, CFG_CHAIN),
        KST_CFG_ATTR(B, CharSet, CFG_CHAIN),
        KST_CFG_ATTR(B, Width, CFG_CHAIN),
        KST_CFG_ATTR(B, Height, CFG_CHAIN),
        KST_CFG_ATTR(tagLatticeScratch, Lattice, CFG_CHAIN, CFG_BOTH, 0, CFG_SPACE_SCRATCH),
        KST_CFG_MEMBER(C, FontInfo, nullptr, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketAliasName), kSteps).Keeps(kAliasNameKeeps).Hook(AliasNameHook);
    return kDesc;
}

const CfgRecordDesc& CPacketAliasName_1::Desc()
{
    using B = tagAliasName_1Body;
    using C = CPacketAliasName_1;
    // The Name array travels as 21 separate attributes. In each line the template index picks the
    // array element and the string its name on the wire; nothing checks that the two agree, so
    // they have to be edited together.
    static constexpr CfgStep kSteps[] = {
        NameValue<0>("Name0"),
        NameValue<1>("Name1"),
        NameValue<2>("Name2"),
        NameValue<3>("Name3"),
        NameValue<4>("Name4"),
        NameValue<5>("Name5"),
        NameValue<6>("Name6"),
        NameValue<7>("Name7"),
        NameValue<8>("Name8"),
        NameValue<9>("Name9"),
        NameValue<10>("Name10"),
        NameValue<11>("Name11"),
        NameValue<12>("Name12"),
        NameValue<13>("Name13"),
        NameValue<14>("Name14"),
        NameValue<15>("Name15"),
        NameValue<16>("Name16"),
        NameValue<17>("Name17"),
        NameValue<18>("Name18"),
        NameValue<19>("Name19"),
        NameValue<20>("Name20"),
        KST_CFG_ATTR(B, CharSet, CFG_CHAIN),
        KST_CFG_ATTR(B, Width, CFG_CHAIN),
        KST_CFG_ATTR(B, Height, CFG_CHAIN),
        KST_CFG_ATTR(tagLatticeScratch, Lattice, CFG_CHAIN, CFG_BOTH, 0, CFG_SPACE_SCRATCH),
        KST_CFG_MEMBER(C, FontInfo, nullptr, CFG_OPTIONAL),
    };
    // Stops the build if the array gets another length. It compares with the literal 21 and not
    // with the table, so a line dropped from or repeated in the table goes unnoticed.
    static_assert(sizeof(B::Name) / sizeof(B::Name[0]) == 21, "one step per name value");
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketAliasName_1), kSteps).Keeps(kAliasName1Keeps).Hook(AliasName1Hook);
    return kDesc;
}

// Packs the record into one flat block: its own body first, the font body directly behind it. The
// caller must provide sizeof(m_Body) + sizeof(FontInfo.m_Body) bytes. Copying through bytes puts
// no alignment demand on the block.
void CPacketAliasName_1::CopyBlockTo(void* pBlock) const
{
    uint8_t* pBytes = static_cast<uint8_t*>(pBlock);
    memcpy(pBytes, &m_Body, sizeof(m_Body));
    memcpy(pBytes + sizeof(m_Body), &FontInfo.m_Body, sizeof(FontInfo.m_Body));
}

// The reverse of CopyBlockTo, with the same layout; a change to one needs the same change in the
// other. The scratch text is not part of the block and needs no update, because the hook builds it
// again from the body when encoding.
void CPacketAliasName_1::CopyBlockFrom(const void* pBlock)
{
    const uint8_t* pBytes = static_cast<const uint8_t*>(pBlock);
    memcpy(&m_Body, pBytes, sizeof(m_Body));
    memcpy(&FontInfo.m_Body, pBytes + sizeof(m_Body), sizeof(FontInfo.m_Body));
}

const CfgRecordDesc& CPacketPicCfg::Desc()
{
    using C = CPacketPicCfg;
    // Every part marks, so one part that was read is enough to make the whole configuration valid.
    // Callers therefore have to look at each part's own state before using it. ChName and ChName_1
    // are separate parts and may both be present.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, WorkMode, "WorkMode", CFG_MARK), KST_CFG_MEMBER(C, OSDCfg, "OSDCfg", CFG_MARK),
        KST_CFG_MEMBER(C, ChName, "ChName", CFG_MARK),     KST_CFG_MEMBER(C, Chroma, "Chroma", CFG_MARK),
        KST_CFG_MEMBER(C, VILost, "VILost", CFG_MARK),     KST_CFG_MEMBER(C, Motion, "Motion", CFG_MARK),
        KST_CFG_MEMBER(C, Mosaic, "Mosaic", CFG_MARK),     KST_CFG_MEMBER(C, ChName_1, "ChName_1", CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPicCfg), kSteps).Fixed("PicCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
