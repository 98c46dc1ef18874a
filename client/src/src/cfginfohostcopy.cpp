// The walk of a host structure's copy table.
#include "cfginfohostcopy.h"

#include <cstring>

namespace ZEP_CmdPacket
{
namespace
{
// At most the field's width, up to the first NUL; the rest of the destination NULs.
void CopyBounded(uint8_t* pTo, const uint8_t* pFrom, uint32_t dwWidth)
{
    // With a width of 8, a text of 3 characters and its NUL gives 3 copied bytes and 5 NULs, so no
    // old bytes behind the text get across. A text that fills all 8 arrives without a NUL.
    const void* pEnd = memchr(pFrom, '\0', dwWidth);
    const uint32_t dwLength = pEnd == nullptr ? dwWidth : static_cast<uint32_t>(static_cast<const uint8_t*>(pEnd) - pFrom);
    memcpy(pTo, pFrom, dwLength);
    memset(pTo + dwLength, 0, dwWidth - dwLength);
}

void Copy(const CfgPlainRow& field, uint8_t* pTo, const uint8_t* pFrom, bool bToHost)
{
    switch (field.kind)
    {
    case CFG_PLAIN_SAME:
        memcpy(pTo, pFrom, field.width);
        break;
    case CFG_PLAIN_BOUNDED:
        CopyBounded(pTo, pFrom, field.width);
        break;
    // The body holds 32 bits and the host 16: 0x00012345 reaches the host as 0x2345 and comes back
    // as 0x00002345. The copies through locals need no alignment of either address.
    case CFG_PLAIN_LOW16:
        if (bToHost)
        {
            uint32_t dwValue;
            memcpy(&dwValue, pFrom, sizeof(dwValue));
            const uint16_t wLow = static_cast<uint16_t>(dwValue);
            memcpy(pTo, &wLow, sizeof(wLow));
        }
        else
        {
            uint16_t wValue;
            memcpy(&wValue, pFrom, sizeof(wValue));
            const uint32_t dwValue = wValue;
            memcpy(pTo, &dwValue, sizeof(dwValue));
        }
        break;
    }
}
} // namespace

// One table serves both directions; only source and destination change places. Bytes that no row
// names keep their value in the destination, and neither block's size is checked here.
void CfgPlainMove(ECfgPlainWay eWay, const CfgPlainRow* pFields, uint32_t dwCount, void* pBody, uint8_t* pHost)
{
    uint8_t* pBytes = static_cast<uint8_t*>(pBody);
    const bool bToHost = eWay == ECfgPlainWay::TO_HOST;
    for (uint32_t i = 0; i < dwCount; ++i)
    {
        uint8_t* pHostField = pHost + pFields[i].host;
        uint8_t* pBodyField = pBytes + pFields[i].body;
        if (bToHost)
            Copy(pFields[i], pHostField, pBodyField, true);
        else
            Copy(pFields[i], pBodyField, pHostField, false);
    }
}

void CfgPlainMoveValue(ECfgPlainWay eWay, void* pValue, uint32_t dwWidth, uint8_t* pHost)
{
    if (eWay == ECfgPlainWay::TO_HOST)
        memcpy(pHost, pValue, dwWidth);
    else
        memcpy(pValue, pHost, dwWidth);
}
} // namespace ZEP_CmdPacket
