// A device's configuration and capability pages over HTTP: "/Config.html" with its
// ports and "/Protocol.html" with its protocol list, fetched without a login and read
// as INI text into the host's result structures.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "configini.h"
#include "kestrion.h"
#include "kestrionexport.h"
#include "serializexml/serializexmlattribute.h"
#include "trace.h"
#include "utility.h"

namespace {

using ZEP_System::CConfigIni;
using ZEP_System::CUtility;

// The URL and, once fetched, the page share one buffer of this size.
constexpr uint32_t kPageBufferSize = 1024;
constexpr int32_t kMaxProtItems = 32;
// The bytes of tagHttpProtCap that the library writes (its tail padding excluded).
constexpr size_t kProtCapWritten = offsetof(tagHttpProtCap, DisableBackup) + 1;

// The standard line of an export, with "Failed" or another closing word.
void TraceExport(const char* pszExport, int nLine, const char* pszWord)
{
    ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, pszExport, nLine, pszWord);
}
#define KST_HTTP_FAILED(name) TraceExport((name), __LINE__, "Failed")

// A blank or a control character could change what the request says.
bool AddressIsClean(const char* pszAddress)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszAddress); *p != '\0'; ++p) {
        if (*p <= 0x20 || *p == 0x7F)
            return false;
    }
    return true;
}

// "http://" in front unless the address has one (an address of fewer than 9
// characters always gets it), then "/" unless the address ends with one, then the
// page. False when the URL would not fit the buffer with its NUL.
bool BuildUrl(const char* pszAddress, const char* pszPage, char* pszUrl)
{
    const size_t nAddress = strnlen(pszAddress, kPageBufferSize);
    const bool bScheme = nAddress >= 9 && (strncmp(pszAddress, "http://", 7) == 0 || strncmp(pszAddress, "http:\\", 6) == 0);
    const char* pszScheme = bScheme ? "" : "http://";
    const char* pszSlash = nAddress > 0 && pszAddress[nAddress - 1] == '/' ? "" : "/";
    const size_t nUrl = strlen(pszScheme) + nAddress + strlen(pszSlash) + strlen(pszPage);
    if (nAddress >= kPageBufferSize || nUrl >= kPageBufferSize)
        return false;
    memset(pszUrl, 0, kPageBufferSize);
    char* p = pszUrl;
    for (const char* pszPart : {pszScheme, pszAddress, pszSlash, pszPage}) {
        const size_t n = strlen(pszPart);
        memcpy(p, pszPart, n);
        p += n;
    }
    return true;
}

// Checks, URL, fetch and the INI reader of both exports: 0 with the page loaded into
// ini, else the export's code. pvResult/nResult are cleared once the page is there.
uint32_t LoadPage(const char* pszExport, const char* pszAddress, void* pvResult, size_t nResult, const char* pszPage,
                  char* pszBuffer, CConfigIni& ini)
{
    if (!ZEP_ApplicationLayer::ExportLibraryStarted()) {
        KST_HTTP_FAILED(pszExport);
        return 2;
    }
    if (pszAddress == nullptr || pvResult == nullptr) {
        KST_HTTP_FAILED(pszExport);
        return 4;
    }
    if (!AddressIsClean(pszAddress) || !BuildUrl(pszAddress, pszPage, pszBuffer)) {
        KST_HTTP_FAILED(pszExport);
        return 4;
    }
    char acShown[kPageBufferSize];
    CUtility::MaskUrlUserInfo(pszBuffer, acShown, sizeof(acShown));
    TraceExport(pszExport, __LINE__, acShown);

    uint32_t dwLength = kPageBufferSize;
    uint32_t dwResult = CUtility::GetHttpContent(pszBuffer, pszBuffer, &dwLength);
    if (dwResult != 0) {
        KST_HTTP_FAILED(pszExport);
        return dwResult;
    }
    memset(pvResult, 0, nResult);
    dwResult = ini.Initialize(pszBuffer, dwLength);
    if (dwResult != 0) {
        KST_HTTP_FAILED(pszExport);
        return dwResult;
    }
    return 0;
}

// The page's INI reader as an export reads it: a missing value gets the export's line.
class CPageReader {
public:
    CPageReader(const char* pszExport, CConfigIni& ini) : m_pszExport(pszExport), m_Ini(ini), m_acValue{} {}
    // 0 with the value in Value(), else the reader's code after the export's line.
    uint32_t Read(const char* pszSection, const char* pszKey)
    {
        const uint32_t dwResult = m_Ini.ReadString(pszSection, pszKey, m_acValue);
        if (dwResult != 0)
            KST_HTTP_FAILED(m_pszExport);
        return dwResult;
    }
    const char* Value() const { return m_acValue; }

private:
    const char* m_pszExport;
    CConfigIni& m_Ini;
    char m_acValue[CConfigIni::kLineCapacity];
};

// A leading, optionally signed decimal number of a value (0 when there is none).
int32_t ValueNumber(const char* pszValue)
{
    return ZEP_SerializeObject::XmlTextToInt32(pszValue);
}

// The value's first nField bytes, without a NUL when it has nField bytes or more
// (the field is zero already).
void CopyValue(char* pField, size_t nField, const char* pszValue)
{
    memcpy(pField, pszValue, strnlen(pszValue, nField));
}

} // namespace

extern "C" KESTRION_API uint32_t Kestrion_GetDeviceConfigFromHttp(const char* address, tagHttpDeviceConfig* config)
{
    static const char* const kExport = "Kestrion_GetDeviceConfigFromHttp";
    char acBuffer[kPageBufferSize];
    CConfigIni ini;
    uint32_t dwResult = LoadPage(kExport, address, config, sizeof(*config), "Config.html", acBuffer, ini);
    if (dwResult != 0)
        return dwResult;

    CPageReader reader(kExport, ini);
    if ((dwResult = reader.Read("Network", "CommandPort")) != 0)
        return dwResult;
    config->CommandPort = static_cast<uint16_t>(static_cast<uint32_t>(ValueNumber(reader.Value())));
    if ((dwResult = reader.Read("Network", "MobilePort")) != 0)
        return dwResult;
    config->MobilePort = static_cast<uint16_t>(static_cast<uint32_t>(ValueNumber(reader.Value())));
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_GetProtCapFromHttp(const char* address, tagHttpProtCap* capability)
{
    static const char* const kExport = "Kestrion_GetProtCapFromHttp";
    char acBuffer[kPageBufferSize];
    CConfigIni ini;
    uint32_t dwResult = LoadPage(kExport, address, capability, kProtCapWritten, "Protocol.html", acBuffer, ini);
    if (dwResult != 0)
        return dwResult;

    CPageReader reader(kExport, ini);
    if ((dwResult = reader.Read("Protocol", "Count")) != 0)
        return dwResult;
    capability->Count = ValueNumber(reader.Value());
    // The structure holds 32 entries: a larger Count reads those and is kept as given.
    const int32_t nItems = capability->Count < kMaxProtItems ? capability->Count : kMaxProtItems;
    for (int32_t i = 0; i < nItems; ++i) {
        tagHttpProtItem& item = capability->items[i];
        char acKey[16];
        snprintf(acKey, sizeof(acKey), "Type%d", i);
        if ((dwResult = reader.Read("Protocol", acKey)) != 0)
            return dwResult;
        item.Type = ValueNumber(reader.Value());
        snprintf(acKey, sizeof(acKey), "Name%d", i);
        if ((dwResult = reader.Read("Protocol", acKey)) != 0)
            return dwResult;
        CopyValue(item.Name, sizeof(item.Name), reader.Value());
        item.valid = 1;
    }

    if (reader.Read("P2P", "APPDOWNLOAD") == 0)
        CopyValue(capability->APPDOWNLOAD, sizeof(capability->APPDOWNLOAD), reader.Value());
    capability->filled = 1;
    if (reader.Read("AVI", "Disable_Backup") == 0) {
        capability->DisableBackupPresent = 1;
        capability->DisableBackup = strcmp(reader.Value(), "1") == 0 || strcmp(reader.Value(), "True") == 0 ? 1 : 0;
    }
    return 0;
}
