// Golden documents for the configuration records, written on TinyXML alone after
// the records' order tables, with values that follow from channel and item; and
// the two ways a record meets the archive (decode a device document, encode one).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfopacket.h"
#include "serializexml/serializexml.h"

namespace cfg_test {

using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_SerializeObject::CSerializeXML;

// ----- the archive side ---------------------------------------------------

// The record's element as the archive prints it (declaration included).
inline std::string EncodeRecord(IPacketBase& record)
{
    static std::vector<char> buffer(4u << 20); // one for every call: tests and fuzz runs are single-threaded
    CSerializeXML archive;
    if (archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0)
        return std::string();
    archive.Serialize(record);
    std::string text;
    uint32_t length = 0;
    if (archive.Flush() == 0 && archive.GetLength(&length) == 0 && length > 0)
        text.assign(buffer.data(), length - 1);
    archive.Clean();
    return text;
}

// Decodes the record from a device document; the codec's result (0: element found).
inline uint32_t DecodeRecord(const std::string& document, IPacketBase& record)
{
    std::vector<char> buffer(document.begin(), document.end());
    buffer.push_back('\0');
    CSerializeXML archive;
    if (archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0)
        return 2;
    const uint32_t result = archive.Serialize(record);
    archive.Clean();
    return result;
}

// The printed element without its declaration line, carried in a reply.
inline std::string AsReply(const std::string& encoded)
{
    const size_t line = encoded.find('\n');
    if (line == std::string::npos)
        return "<Command />";
    return "<Command>" + encoded.substr(line + 1) + "</Command>";
}

// ----- the writer side -----------------------------------------------------

inline uint32_t NameHash(const char* name)
{
    uint32_t h = 2166136261u;
    for (; *name != '\0'; ++name)
        h = (h ^ static_cast<uint8_t>(*name)) * 16777619u;
    return h;
}

// A value that fits every number type (1..200) and differs by seed and name.
inline int Num(int seed, const char* name)
{
    uint32_t h = NameHash(name) + static_cast<uint32_t>(seed) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h % 200u) + 1;
}

// A text that fits a field of the given capacity.
inline std::string Text(int seed, const char* name, size_t capacity)
{
    std::string text = std::string(name) + "-" + std::to_string(seed);
    if (text.size() > capacity - 1)
        text.resize(capacity - 1);
    return text;
}

inline TiXmlElement* Child(TiXmlElement* parent, const std::string& name)
{
    TiXmlElement* element = new TiXmlElement(name.c_str());
    if (parent != nullptr)
        parent->LinkEndChild(element);
    return element;
}

inline std::string Item(const char* caption, int index) { return std::string(caption) + "_" + std::to_string(index); }

inline void Nums(TiXmlElement* element, int seed, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        element->SetAttribute(name, Num(seed, name));
}

inline void Texts(TiXmlElement* element, int seed, size_t capacity, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        element->SetAttribute(name, Text(seed, name, capacity).c_str());
}

// The golden text of an element (as the archive would print it alone) and the
// device document that carries it inside a reply.
struct Golden {
    std::string encoded;
    std::string document;
};

inline std::string PrintDocument(TiXmlElement* root)
{
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", "yes"));
    document.LinkEndChild(root);
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    return printer.CStr();
}

// Takes the element over.
inline Golden MakeGolden(TiXmlElement* element)
{
    Golden golden;
    TiXmlElement* reply = new TiXmlElement("Command");
    reply->SetAttribute("ID", 15);
    reply->LinkEndChild(element->Clone());
    golden.document = PrintDocument(reply);
    golden.encoded = PrintDocument(element);
    return golden;
}

// ----- the texts of the special encodings ---------------------------------

// "SetType": one digit per slot, 336 of them.
inline std::string ScheduleText(int seed)
{
    std::string text(336, '0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('0' + (seed + i * 7 + i / 48) % 10);
    return text;
}

inline TiXmlElement* WriteSchedule(TiXmlElement* parent, const std::string& name, int seed)
{
    TiXmlElement* element = Child(parent, name);
    element->SetAttribute("SetType", ScheduleText(seed).c_str());
    element->SetAttribute("State", Num(seed, "State"));
    return element;
}

// A motion grid cell of a channel's pattern.
inline bool MotionCell(int channel, int row, int column)
{
    return ((row * 64 + column) * (channel + 3) + row) % (channel + 5) == 0;
}

// Per row two groups "%08X", columns 0-31 then 32-63, the leftmost column in bit 0.
inline std::string MotionText(int channel)
{
    std::string text;
    for (int row = 0; row < 64; ++row)
        for (int half = 0; half < 2; ++half) {
            uint32_t word = 0;
            for (int bit = 0; bit < 32; ++bit)
                if (MotionCell(channel, row, half * 32 + bit))
                    word |= 1u << bit;
            char group[16];
            snprintf(group, sizeof(group), "%08X", word);
            text += group;
        }
    return text;
}

inline uint8_t LatticeByte(int channel, int index) { return static_cast<uint8_t>(channel * 7 + index * 13 + 1); }

// "%02x" per byte, at most 720 bytes.
inline std::string LatticeText(int channel, int64_t bytes)
{
    std::string text;
    for (int64_t i = 0; i < bytes && i < 720; ++i) {
        char pair[4];
        snprintf(pair, sizeof(pair), "%02x", LatticeByte(channel, static_cast<int>(i)));
        text += pair;
    }
    return text;
}

// Width and Height per channel: n = 0, 32 and 768 for the first three, small ones after.
inline void LatticeSize(int channel, int* width, int* height)
{
    static const int sizes[3][2] = {{0, 16}, {12, 16}, {64, 96}};
    if (channel < 3) {
        *width = sizes[channel][0];
        *height = sizes[channel][1];
    } else {
        *width = 8 * (1 + channel % 4);
        *height = channel;
    }
}

inline int64_t LatticeBytes(int width, int height) { return (static_cast<int64_t>(width) + 7) / 8 * height; }

} // namespace cfg_test
