/*
 * Turns packets into archive content and back, in XML for command packets and in binary form for
 * the others. When decoding, the type id selects a factory from the assemble, which creates an
 * empty packet that then reads its own fields from the archive. SetFactoryAssemble has to be
 * called before any decoding; encoding works without it. The XML form carries the id inside the
 * document, while the binary form leaves it to the caller.
 */
#include "packetrender.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/ibinarypacketbase.h"
#include "interface/ipacketbase.h"
#include "serializebinary/serializebinary.h"
#include "serializexml/serializexml.h"
#include "trace.h"

namespace ZEP_NWCommunicationEngine {

namespace {

constexpr uint32_t kIdTextSize = 64;

// Leading blanks and a sign, then decimal digits up to the first other character;
// no digits give 0. Out-of-range values are clamped to 32 bits.
uint32_t IdTextToTypeID(const char* pszText)
{
    errno = 0;
    // strtoll itself stops at the limits of long long, so even longer texts end up clamped below.
    // "25abc" gives 25, "-1" gives 0xFFFFFFFF, and "4294967295" gives 2147483647, not 0xFFFFFFFF.
    const long long value = std::strtoll(pszText, nullptr, 10);
    if (value > INT32_MAX)
        return static_cast<uint32_t>(INT32_MAX);
    if (value < INT32_MIN)
        return static_cast<uint32_t>(INT32_MIN);
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

} // namespace

// ---- CPacketRender ----------------------------------------------------------------

CPacketRender::CPacketRender() : m_pFactoryAssemble(nullptr)
{
    Initialize();
}

CPacketRender::~CPacketRender()
{
    Destroy();
}

uint32_t CPacketRender::Initialize()
{
    m_pFactoryAssemble = nullptr;
    return 0;
}

// Only forgets the assemble, which belongs to the caller. Initialize does the same, so calling it
// later means setting the assemble again.
uint32_t CPacketRender::Destroy()
{
    m_pFactoryAssemble = nullptr;
    return 0;
}

uint32_t CPacketRender::SetFactoryAssemble(CPacketFactoryAssemble* pAssemble)
{
    m_pFactoryAssemble = pAssemble;
    return 0;
}

uint32_t CPacketRender::Encoder(ZEP_SerializeObject::CSerializeXML& archive, uint32_t* pdwLength,
                                IPacketBase* pPacket)
{
    uint32_t dwTypeID = 0;
    if (pPacket == nullptr || pdwLength == nullptr || pPacket->GetTypeID(&dwTypeID) != 0) {
        KST_FAILED();
        return 1;
    }
    char szID[kIdTextSize];
    std::memset(szID, 0, sizeof(szID));
    // Written as signed to match IdTextToTypeID: 0xFFFFFFFF becomes "-1" and is read back as the
    // same id.
    std::snprintf(szID, sizeof(szID), "%d", static_cast<int32_t>(dwTypeID));
    if (archive.SetAttributeValue(1, "Command", "ID", szID) != 0) {
        KST_FAILED();
        return 1;
    }
    // A packet whose fields do not all encode still gives a document.
    archive << *pPacket;
    // The length is asked for only after a successful Flush; an earlier failure leaves *pdwLength
    // untouched.
    if (archive.Flush() != 0) {
        KST_FAILED();
        return 1;
    }
    if (archive.GetLength(pdwLength) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// On success the caller receives the new packet, and nothing here keeps or releases it. On failure
// *ppPacket is null, provided ppPacket itself was not.
uint32_t CPacketRender::Decoder(ZEP_SerializeObject::CSerializeXML& archive, IPacketBase** ppPacket)
{
    if (ppPacket == nullptr) {
        KST_FAILED();
        return 1;
    }
    *ppPacket = nullptr;
    char szID[kIdTextSize];
    std::memset(szID, 0, sizeof(szID));
    if (archive.GetAttributeValue(1, "Command", "ID", szID, sizeof(szID)) != 0) {
        KST_FAILED();
        return 1;
    }
    const uint32_t dwTypeID = IdTextToTypeID(szID);
    IPacketBase* pPacket = nullptr;
    if (m_pFactoryAssemble == nullptr || m_pFactoryAssemble->Create(dwTypeID, &pPacket) != 0 || pPacket == nullptr) {
        KST_FAILED();
        return 1;
    }
    // A missing element or missing attributes leave the constructor's values.
    archive >> *pPacket;
    *ppPacket = pPacket;
    return 0;
}

// ---- CBinaryPacketRender ----------------------------------------------------------

CBinaryPacketRender::CBinaryPacketRender() : m_pFactoryAssemble(nullptr)
{
    Initialize();
}

CBinaryPacketRender::~CBinaryPacketRender()
{
    Destroy();
}

uint32_t CBinaryPacketRender::Initialize()
{
    m_pFactoryAssemble = nullptr;
    return 0;
}

uint32_t CBinaryPacketRender::Destroy()
{
    m_pFactoryAssemble = nullptr;
    return 0;
}

uint32_t CBinaryPacketRender::SetFactoryAssemble(CBinaryPacketFactoryAssemble* pAssemble)
{
    m_pFactoryAssemble = pAssemble;
    return 0;
}

uint32_t CBinaryPacketRender::Encoder(ZEP_SerializeObject::CSerializeBinary& archive, uint32_t* pdwLength,
                                      IBinaryPacketBase* pPacket)
{
    if (pPacket == nullptr || pdwLength == nullptr) {
        KST_FAILED();
        return 1;
    }
    pPacket->DoSerialize(archive);
    // The length is the archive's position after the packet, not the difference from where it
    // stood before.
    if (archive.GetPosition(pdwLength) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// The id comes from the caller because the binary Encoder does not write one. DoSerialize serves
// both directions, so the archive decides whether fields are read or written.
uint32_t CBinaryPacketRender::Decoder(ZEP_SerializeObject::CSerializeBinary& archive, uint32_t dwTypeID,
                                      IBinaryPacketBase** ppPacket)
{
    if (ppPacket == nullptr) {
        KST_FAILED();
        return 1;
    }
    *ppPacket = nullptr;
    IBinaryPacketBase* pPacket = nullptr;
    if (m_pFactoryAssemble == nullptr || m_pFactoryAssemble->Create(dwTypeID, &pPacket) != 0 || pPacket == nullptr) {
        KST_FAILED();
        return 1;
    }
    pPacket->DoSerialize(archive);
    *ppPacket = pPacket;
    return 0;
}

} // namespace ZEP_NWCommunicationEngine
