/*
 * Reads settings out of an INI-like text. Initialize cuts the text into lines with SplitLine and
 * keeps them in m_vecLines; ReadString then finds the section's line, the key's line at or after
 * it, and scans the value off that line. Initialize has to succeed first, since ReadString treats
 * an empty list as an error.
 */
#include "configini.h"

#include <cstdio>
#include <cstring>

#include "trace.h"

namespace ZEP_System {

CConfigIni::CConfigIni() {}

CConfigIni::~CConfigIni()
{
    Uninitialize();
}

// The text must end in a NUL, because SplitLine searches it as a C string; length only bounds
// where a line may start.
uint32_t CConfigIni::Initialize(const char* text, uint32_t length)
{
    if (text == nullptr || length == 0 || text[0] == '\0') {
        KST_FAILED();
        return 4;
    }
    uint32_t position = 0;
    while (position < length) {
        uint32_t consumed = 0;
        std::string line;
        if (SplitLine(text + position, "\r\n", &consumed, line) != 0)
            break;
        m_vecLines.push_back(line);
        position += consumed;
    }
    if (m_vecLines.empty()) {
        KST_FAILED();
        return 4;
    }
    return 0;
}

uint32_t CConfigIni::SplitLine(const char* text, const char* delimiter, uint32_t* consumed, std::string& line)
{
    if (text == nullptr || delimiter == nullptr || delimiter[0] == '\0' || consumed == nullptr)
        return 1;
    const size_t n = strlen(text);
    size_t width = strlen(delimiter);
    const char* found = strstr(text, delimiter);
    // Only when no full delimiter is left does a single character of it end the line: "a=1" before
    // CR LF consumes 5 bytes, before a bare LF 4.
    if (found == nullptr) {
        found = strpbrk(text, delimiter);
        width = 1;
    }
    if (found == nullptr) {
        Trace("pString = [%s]\n", text);
        return 1;
    }
    size_t before = static_cast<size_t>(found - text);
    if (before == 0 && n == width)
        return 1;
    // A line keeps at most 1023 characters; the rest of a longer one is skipped.
    line.assign(text, before < kLineCapacity - 1 ? before : kLineCapacity - 1);
    *consumed = static_cast<uint32_t>(before + width);
    return 0;
}

// position is input and output: the search starts there and leaves it on the matching line, or at
// the list's size when it returns 1.
uint32_t CConfigIni::FindLine(size_t& position, const char* text) const
{
    for (; position < m_vecLines.size(); ++position) {
        if (strstr(m_vecLines[position].c_str(), text) != nullptr)
            return 0;
    }
    return 1;
}

// value needs room for 1024 bytes: up to 1023 characters and the terminator.
uint32_t CConfigIni::ReadString(const char* section, const char* key, char* value)
{
    if (section == nullptr || key == nullptr || value == nullptr || m_vecLines.empty()) {
        KST_FAILED();
        return 4;
    }
    // Sections and keys match as substrings of a line; the key search runs from the
    // section's line to the end of the list.
    size_t position = 0;
    if (FindLine(position, section) != 0) {
        Trace("[Brannock] %s %s %d tag Non-Exist:%s.\n", __FILE__, KST_FUNC, __LINE__, section);
        return 1;
    }
    if (FindLine(position, key) != 0) {
        Trace("[Brannock] %s %s %d name Non-Exist:%s.\n", __FILE__, KST_FUNC, __LINE__, key);
        return 1;
    }
    // The scan pattern is the key followed by "=%s"; a '%' in the key stands for itself.
    std::string format;
    for (const char* p = key; *p != '\0'; ++p) {
        if (*p == '%')
            format.push_back('%');
        format.push_back(*p);
    }
    format += "=%1023s";
    char scanned[kLineCapacity];
    memset(scanned, 0, sizeof scanned);
    // The scan starts at the line's first character and stops at white space: key Port on the line
    // Port=80 gives 80. A line that ends right after the equals sign yields EOF, not 0, so value
    // becomes empty and the call succeeds.
    if (sscanf(m_vecLines[position].c_str(), format.c_str(), scanned) == 0) {
        Trace("[Brannock] %s %s %d value Non-Exist:%s %s.\n", __FILE__, KST_FUNC, __LINE__, section, key);
        return 1;
    }
    scanned[kLineCapacity - 1] = '\0';
    memcpy(value, scanned, strlen(scanned) + 1);
    return 0;
}

uint32_t CConfigIni::Uninitialize()
{
    m_vecLines.clear();
    return 0;
}

} // namespace ZEP_System
