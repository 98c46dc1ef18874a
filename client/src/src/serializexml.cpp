/*
 * Turns packets into XML text and back by way of a TinyXML document. When encoding, Initialize or
 * InitializeEncode starts a document with a declaration, elements are gathered in it, and Flush
 * prints it into the caller's buffer or into room asked for at that moment. When decoding,
 * Initialize bounds the text, checks its nesting depth and parses it, after which values are read
 * from the tree. The depth check follows the parser's own reading of the markup, so that both
 * agree where tags begin and end.
 */
#include "serializexml/serializexml.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <locale.h>

#include "interface/ipacketbase.h"
#include "platformmemory.h"
#include "trace.h"

namespace ZEP_SerializeObject
{
namespace
{
// Conversions and parsing run in the C locale, whatever the host has set.
locale_t CLocale()
{
    // Made once, on first use, and kept for the life of the process. It is null if newlocale
    // fails, which CXmlCLocaleScope tests for.
    static const locale_t s_Locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_Locale;
}


// Character classes as the XML parser sees them in the C locale: bytes from 127
// up count as letters.
bool IsXmlSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsXmlAlpha(unsigned char c)
{
    return c >= 127 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsXmlNameChar(unsigned char c)
{
    return IsXmlAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWith(const char* p, const char* pEnd, const char* pszTag, bool bIgnoreCase)
{
    for (; *pszTag != '\0'; ++p, ++pszTag)
    {
        // Text that ends in the middle of the tag is no match, and nothing past pEnd is read.
        if (p >= pEnd)
            return false;
        if (bIgnoreCase ? LowerAscii(*p) != LowerAscii(*pszTag) : *p != *pszTag)
            return false;
    }
    return true;
}

// Position just past the first occurrence of pszTag at or after p, or pEnd.
const char* SkipPast(const char* p, const char* pEnd, const char* pszTag)
{
    const size_t nTag = strlen(pszTag);
    // If the closing tag is missing, the result is pEnd: an unclosed comment or CDATA section
    // swallows the rest of the text.
    for (; p + nTag <= pEnd; ++p)
        if (memcmp(p, pszTag, nTag) == 0)
            return p + nTag;
    return pEnd;
}

const char* SkipSpace(const char* p, const char* pEnd)
{
    while (p < pEnd && IsXmlSpace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// The declaration "<?xml ...>" ends at the first '>' outside the quoted values of
// its version, encoding and standalone settings; other words are skipped up to
// white space or '>'.
const char* SkipDeclaration(const char* p, const char* pEnd)
{
    // Steps over the five characters the caller has already matched.
    p += 5;
    while (p < pEnd)
    {
        if (*p == '>')
            return p + 1;
        p = SkipSpace(p, pEnd);
        if (p >= pEnd)
            return pEnd;
        if (StartsWith(p, pEnd, "version", true) || StartsWith(p, pEnd, "encoding", true) ||
            StartsWith(p, pEnd, "standalone", true))
        {
            while (p < pEnd && IsXmlNameChar(static_cast<unsigned char>(*p)))
                ++p;
            p = SkipSpace(p, pEnd);
            if (p >= pEnd || *p != '=')
                return p; // the parser stops here
            p = SkipSpace(p + 1, pEnd);
            if (p >= pEnd)
                return pEnd;
            if (*p == '"' || *p == '\'')
            {
                // Only the kind of quote that opened the value closes it, so a '>' or the other
                // quote inside does not end the declaration.
                const char* pClose = static_cast<const char*>(memchr(p + 1, *p, static_cast<size_t>(pEnd - p - 1)));
                if (pClose == nullptr)
                    return pEnd;
                p = pClose + 1;
            }
            else
            {
                while (p < pEnd && !IsXmlSpace(static_cast<unsigned char>(*p)) && *p != '/' && *p != '>')
                {
                    if (*p == '"' || *p == '\'')
                        return p; // the parser stops here
                    ++p;
                }
            }
        }
        else
        {
            // Stops in front of '>' without consuming it, so that the test at the top of the loop
            // can end the declaration.
            while (p < pEnd && *p != '>' && !IsXmlSpace(static_cast<unsigned char>(*p)))
                ++p;
        }
    }
    return pEnd;
}
} // namespace

CXmlCLocaleScope::CXmlCLocaleScope() : m_pPrevious(nullptr)
{
    // uselocale switches the calling thread only, so other threads keep their locale. Without a C
    // locale, m_pPrevious stays null and the destructor has nothing to restore.
    if (CLocale() != static_cast<locale_t>(nullptr))
        m_pPrevious = uselocale(CLocale());
}

CXmlCLocaleScope::~CXmlCLocaleScope()
{
    if (m_pPrevious != nullptr)
        uselocale(static_cast<locale_t>(m_pPrevious));
}

int32_t XmlTextToInt32(const char* pszText)
{
    if (pszText == nullptr)
        return 0;
    // Reading stops at the first character that is not part of the number: "12ab" gives 12, and
    // text without digits gives 0. Values out of range are clamped, so "3000000000" becomes
    // 2147483647.
    const long lValue = strtol_l(pszText, nullptr, 10, CLocale());
    if (lValue > INT32_MAX)
        return INT32_MAX;
    if (lValue < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(lValue);
}

double XmlTextToDouble(const char* pszText)
{
    if (pszText == nullptr)
        return 0.0;
    // The decimal separator is a point whatever the host's locale: "1.5" gives 1.5, while "1,5"
    // stops at the comma and gives 1.
    return strtod_l(pszText, nullptr, CLocale());
}

void XmlDoubleToText(double dValue, char* pszOut, size_t nSize)
{
    if (pszOut == nullptr || nSize == 0)
        return;
    CXmlCLocaleScope scope;
    // Prints six decimals, so 0.5 becomes "0.500000". Text too long for the buffer is cut but
    // still terminated.
    snprintf(pszOut, nSize, "%f", dValue);
}

// Returns 1 as soon as an element would lie deeper than dwMaxDepth, otherwise 0, also for
// malformed text, which is left to the parser. One pass without recursion counts the open
// elements. With a limit of 2, the third nested start tag fails because 2 + 1 exceeds 2.
uint32_t CheckXmlNestingDepth(const char* pText, size_t nLength, uint32_t dwMaxDepth)
{
    const char* p = pText;
    const char* const pEnd = pText + nLength;
    uint32_t dwDepth = 0;
    while (p < pEnd)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (StartsWith(p, pEnd, "<!--", false))
        {
            p = SkipPast(p + 4, pEnd, "-->");
        }
        else if (StartsWith(p, pEnd, "<![CDATA[", false))
        {
            p = SkipPast(p + 9, pEnd, "]]>");
        }
        else if (StartsWith(p, pEnd, "<?xml", true))
        {
            p = SkipDeclaration(p, pEnd);
        }
        else if (p + 1 < pEnd && p[1] == '/' && dwDepth > 0)
        {
            --dwDepth; // an end tag inside an element
            // Only the two opening characters are skipped; the name and the '>' then pass as plain
            // text. The name is not compared with that of the open element.
            p += 2;
        }
        else if (p + 1 < pEnd && (IsXmlAlpha(static_cast<unsigned char>(p[1])) || p[1] == '_'))
        {
            // Tested before the tag is known to be empty, so an empty element one level too deep
            // is refused as well.
            if (dwDepth + 1 > dwMaxDepth)
                return 1;
            // A start tag ends at the first '>' outside quoted values.
            const char* q = p + 1;
            // Holds the quote that is open, or 0 outside values. A '>' within a value does not end
            // the tag, and an apostrophe between double quotes does not close them.
            char cQuote = 0;
            for (; q < pEnd; ++q)
            {
                if (cQuote != 0)
                {
                    if (*q == cQuote)
                        cQuote = 0;
                }
                else if (*q == '"' || *q == '\'')
                    cQuote = *q;
                else if (*q == '>')
                    break;
            }
            if (q >= pEnd)
                return 0; // unterminated: nothing deeper can follow
            // A slash just before the '>' makes an empty element, which has no end tag and so
            // opens no level.
            if (q[-1] != '/')
                ++dwDepth;
            p = q + 1;
        }
        else
        {
            // Anything else after '<' is read up to the first '>'.
            const char* q = static_cast<const char*>(memchr(p + 1, '>', static_cast<size_t>(pEnd - p - 1)));
            p = (q == nullptr) ? pEnd : q + 1;
        }
    }
    return 0;
}

CSerializeXML::CSerializeXML()
    : m_pBuffer(nullptr), m_pRoom(nullptr), m_dwSize(0), m_dwLength(0), m_dwMode(0), m_pCurrentElement(nullptr)
{
}

CSerializeXML::~CSerializeXML()
{
    Clean();
}

// Elements made while encoding join the document only when they are finished;
// a use that ends early must free those still unlinked.
void CSerializeXML::ReleaseUnlinked()
{
    // An element with a parent belongs to the tree and is freed with it; deleting it here as well
    // would free it twice.
    if (m_pCurrentElement != nullptr && m_pCurrentElement->Parent() == nullptr)
        delete m_pCurrentElement;
    m_pCurrentElement = nullptr;
    for (TiXmlElement* pElement : m_ElementStack)
        if (pElement != nullptr && pElement->Parent() == nullptr)
            delete pElement;
    m_ElementStack.clear();
}

uint32_t CSerializeXML::Initialize(uint32_t dwMode, char* pBuffer, uint32_t dwSize)
{
    if (IsInvalidMode(dwMode) || pBuffer == nullptr || dwSize == 0)
        return 1;

    // The archive can be initialized again without Clean, so the remains of the last use go first.
    // Arguments refused above leave that earlier state untouched.
    ReleaseUnlinked();
    m_pBuffer = pBuffer;
    m_pRoom = nullptr;
    m_dwSize = dwSize;
    m_dwMode = dwMode;
    m_dwLength = 0;
    ClearDocument();

    if (dwMode == MODE_ENCODE)
    {
        TiXmlDeclaration* pDeclaration = nullptr;
        try
        {
            pDeclaration = new TiXmlDeclaration("1.0", "GB2312", "yes");
        }
        catch (...)
        {
            pDeclaration = nullptr;
        }
        if (pDeclaration == nullptr)
        {
            KST_FAILED();
            return 1;
        }
        // The document owns the declaration from here on and frees it when cleared.
        m_Document.LinkEndChild(pDeclaration);
        return 0;
    }

    // The text ends at its first NUL and never reaches past the buffer.
    const char* pText = pBuffer;
    const void* pNul = memchr(pBuffer, '\0', dwSize);
    size_t nLength = (pNul != nullptr) ? static_cast<size_t>(static_cast<const char*>(pNul) - pBuffer) : dwSize;
    if (nLength >= 3 && static_cast<unsigned char>(pText[0]) == 0xEF && static_cast<unsigned char>(pText[1]) == 0xBB &&
        static_cast<unsigned char>(pText[2]) == 0xBF)
    {
        // The UTF-8 byte order mark is dropped for both the depth check and the parser, so they
        // start at the same character.
        pText += 3;
        nLength -= 3;
    }
    // Must come before parsing: TinyXML descends into nested elements by recursion, so the depth
    // of the text decides how much stack it takes.
    if (CheckXmlNestingDepth(pText, nLength, MAX_DECODE_DEPTH) != 0)
    {
        KST_FAILED();
        return 1;
    }
    // Bytes are taken one by one (the legacy encoding), so that the parser's view
    // of the markup is the depth check's and it never steps over a terminator.
    m_nTreeText = nLength;
    try
    {
        CXmlCLocaleScope scope;
        if (pNul != nullptr)
        {
            m_Document.Parse(pText, nullptr, TIXML_ENCODING_LEGACY);
        }
        else
        {
            const std::string strText(pText, nLength); // a text without NUL, bounded by the buffer
            m_Document.Parse(strText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        }
    }
    catch (...)
    {
        m_Document.Clear();
        KST_FAILED();
        return 1;
    }
    // A syntax error does not throw; it also ends here, recorded in the document.
    return 0;
}

uint32_t CSerializeXML::InitializeEncode(IRoom* pRoom, uint32_t dwSize)
{
    static char s_cPlaceholder = 0; // stands for the room until the text is printed
    if (pRoom == nullptr || Initialize(MODE_ENCODE, &s_cPlaceholder, dwSize) != 0)
        return 1;
    // Encoding does not touch the buffer before Flush, so the placeholder only had to pass the
    // null test. Flush takes the real buffer from the room.
    m_pBuffer = nullptr;
    m_pRoom = pRoom;
    return 0;
}

uint32_t CSerializeXML::Clean()
{
    ReleaseUnlinked();
    m_pBuffer = nullptr;
    m_pRoom = nullptr;
    m_dwSize = 0;
    m_dwLength = 0;
    m_dwMode = 0;
    ClearDocument();
    return 0;
}

void CSerializeXML::ClearDocument()
{
    m_Document.Clear();
    m_Document.ClearError();
    // Comes after Clear, when the nodes have already been freed and their memory can be given
    // back. Small documents are spared the cost.
    if (m_nTreeText >= ZEP_System::kLargeDocumentBytes)
        ZEP_System::ReleaseFreeHeapAtMostPeriodically();
    m_nTreeText = 0;
}

uint32_t CSerializeXML::SetAttributeValue(uint32_t, const char* pszElement, const char* pszAttribute,
                                          const char* pszValue)
{
    // A root element open, or already printed into the document by Flush.
    if (m_pCurrentElement != nullptr || m_Document.RootElement() != nullptr)
    {
        KST_FAILED();
        return 1;
    }
    if (pszElement == nullptr || pszAttribute == nullptr || pszValue == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    TiXmlElement* pElement = nullptr;
    try
    {
        pElement = new TiXmlElement(pszElement);
    }
    catch (...)
    {
        pElement = nullptr;
    }
    if (pElement == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    // Not linked yet: Flush gives it to the document, or ReleaseUnlinked frees it if the encoding
    // is given up.
    m_pCurrentElement = pElement;
    pElement->SetAttribute(pszAttribute, pszValue);
    return 0;
}

uint32_t CSerializeXML::GetAttributeValue(uint32_t dwCount, const char* pszElement, const char* pszAttribute,
                                          char* pszOut, uint32_t dwCapacity)
{
    // Asking for no values succeeds and leaves pszOut as it was.
    if (dwCount == 0)
        return 0;
    if (pszElement == nullptr || pszAttribute == nullptr || pszOut == nullptr || dwCapacity == 0)
        return 1;
    TiXmlElement* pElement = m_Document.FirstChildElement(pszElement);
    for (uint32_t i = 0; i < dwCount; ++i)
    {
        if (pElement == nullptr)
            return 1;
        const char* pszValue = pElement->Attribute(pszAttribute);
        if (pszValue == nullptr)
            return 1;
        // Cut to leave a byte for the terminator: with a capacity of 4, "GB2312" is returned as
        // "GB2".
        const size_t nCopy = strnlen(pszValue, dwCapacity - 1);
        memcpy(pszOut, pszValue, nCopy);
        pszOut[nCopy] = '\0';
        pElement = pElement->NextSiblingElement(pszElement);
    }
    return 0;
}

uint32_t CSerializeXML::Flush()
{
    if (m_pCurrentElement != nullptr)
    {
        // Ownership passes to the document, so the pointer is cleared to keep ReleaseUnlinked away
        // from it.
        m_Document.LinkEndChild(m_pCurrentElement);
        m_pCurrentElement = nullptr;
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    if (!m_Document.Accept(&printer))
        return 1;
    const uint64_t qwText = printer.Size();
    // Added in 64 bits so that the sum cannot wrap. The text with its terminator must stay below
    // m_dwSize: on a first Flush with a size of 100, 98 characters pass and 99 fail.
    if (static_cast<uint64_t>(m_dwLength) + qwText + 1 >= m_dwSize)
    {
        KST_FAILED();
        return 1;
    }
    // The room is asked for only now, when the exact length is known and has passed the limit.
    if (m_pRoom != nullptr)
        m_pBuffer = m_pRoom->Room(static_cast<uint32_t>(qwText + 1));
    if (m_pBuffer == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    memcpy(m_pBuffer, printer.CStr(), static_cast<size_t>(qwText) + 1);
    // The length includes the terminator, so 98 characters are reported as 99.
    m_dwLength = static_cast<uint32_t>(qwText + 1);
    // The printed size serves as the measure of the tree when ClearDocument decides about
    // returning memory.
    m_nTreeText = static_cast<size_t>(qwText);
    return 0;
}

CSerializeXML& CSerializeXML::operator<<(ZEP_NWCommunicationEngine::IPacketBase& packet)
{
    Encoder<ZEP_NWCommunicationEngine::IPacketBase>(*this, packet);
    return *this;
}

CSerializeXML& CSerializeXML::operator>>(ZEP_NWCommunicationEngine::IPacketBase& packet)
{
    Decoder<ZEP_NWCommunicationEngine::IPacketBase>(*this, packet);
    return *this;
}
} // namespace ZEP_SerializeObject
