#ifndef KST_CFGINFOHOSTCOPY_H
#define KST_CFGINFOHOSTCOPY_H

// How a host structure's fields map onto a record's body: one row per field, with
// the field's offset in the host block, its offset in the record's body, its width
// and how it travels; one piece of code walks every table, in both directions.

#include <cstddef>
#include <cstdint>

namespace ZEP_CmdPacket
{
enum ECfgPlainKind : uint8_t
{
    CFG_PLAIN_SAME,    // the bytes as they are: a number of the same width, a whole text, a block
    CFG_PLAIN_BOUNDED, // a text up to its first NUL, the rest of the destination filled with NULs
    CFG_PLAIN_LOW16,   // a 32-bit record number as 16 host bits: the low bits out, zero-extended in
};

struct CfgPlainRow
{
    uint32_t host;  // offset in the host block
    uint32_t body;  // offset in the record's body
    uint32_t width; // width in the host block
    ECfgPlainKind kind;
};

// A row whose widths do not fit its kind does not compile.
constexpr CfgPlainRow CfgPlainRowOf(size_t nHost, size_t nBody, size_t nHostWidth, size_t nBodyWidth, ECfgPlainKind eKind)
{
    return (eKind == CFG_PLAIN_LOW16 ? (nHostWidth == 2 && nBodyWidth == 4) : nHostWidth == nBodyWidth)
               ? CfgPlainRow{static_cast<uint32_t>(nHost), static_cast<uint32_t>(nBody),
                              static_cast<uint32_t>(nHostWidth), eKind}
               : throw "the host field's width does not fit the record field's";
}

// Host field HF of host struct H from body field BF of body B.
#define KST_CFG_PLAIN(H, HF, B, BF, KIND) \
    ::ZEP_CmdPacket::CfgPlainRowOf(offsetof(H, HF), offsetof(B, BF), sizeof(H::HF), sizeof(B::BF), KIND)

// The way of a copy: a get takes the record's body into the host block, a set the
// host block into the body.
enum class ECfgPlainWay : uint8_t
{
    TO_HOST,
    FROM_HOST,
};

void CfgPlainMove(ECfgPlainWay eWay, const CfgPlainRow* pFields, uint32_t dwCount, void* pBody, uint8_t* pHost);

template <uint32_t N>
void CfgPlainMove(ECfgPlainWay eWay, const CfgPlainRow (&aFields)[N], void* pBody, uint8_t* pHost)
{
    CfgPlainMove(eWay, aFields, N, pBody, pHost);
}

// One value of the given width, the same on both sides (array items of numbers).
void CfgPlainMoveValue(ECfgPlainWay eWay, void* pValue, uint32_t dwWidth, uint8_t* pHost);

// A list: its valid word at 0, then item i at 4 + i times the item's host size
// (THost), for every one of the items.
template <typename THost, typename TArray, typename TItemFn>
void CfgPlainItems(ECfgPlainWay eWay, int32_t* pValid, TArray& items, uint32_t dwCount, uint8_t* pHost, TItemFn fnItem)
{
    CfgPlainMoveValue(eWay, pValid, sizeof(int32_t), pHost);
    for (uint32_t i = 0; i < dwCount; ++i)
        fnItem(items[static_cast<int32_t>(i)], pHost + sizeof(uint32_t) + i * sizeof(THost));
}
} // namespace ZEP_CmdPacket

#endif
