// INI-style text held in memory: split into lines once, searched by section and key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZEP_System {

class CConfigIni {
public:
    CConfigIni();
    ~CConfigIni();
    CConfigIni(const CConfigIni&) = delete;
    CConfigIni& operator=(const CConfigIni&) = delete;

    // Appends the text's lines (a last piece without a line ending is dropped);
    // 0 when at least one line is held afterwards, else 4.
    uint32_t Initialize(const char* text, uint32_t length);
    // value holds at least 1024 bytes. 0 found; 1 section, key or value missing;
    // 4 a null argument or no lines held.
    uint32_t ReadString(const char* section, const char* key, char* value);
    uint32_t Uninitialize();

    // Cuts the next line off text; 0 when a line was cut, 1 when there is none.
    uint32_t SplitLine(const char* text, const char* delimiter, uint32_t* consumed, std::string& line);
    // Moves position to the first line at or after it that contains text; 0 found,
    // 1 when the end of the list is reached.
    uint32_t FindLine(size_t& position, const char* text) const;

    static constexpr uint32_t kLineCapacity = 1024;

private:
    std::vector<std::string> m_vecLines;
};

} // namespace ZEP_System
