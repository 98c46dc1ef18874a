// Stand-in records and document helpers shared by the XML tests, the XML fuzz
// target and the XML benchmark.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cfginfopacket.h"
#include "interface/ipacketbase.h"
#include "serializexml/serializexml.h"
#include "serializexml/serializexmlbinarybuffer.h"
#include "template/tserializexmlarray.h"
#include "template/tserializexmlfacade.h"

namespace xml_test {

using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_SerializeObject::build_xml_element;
using ZEP_SerializeObject::CSerializeXML;
using ZEP_SerializeObject::CSerializeXmlAttributeHolder;
using ZEP_SerializeObject::TSerializeXMLArray;

template <typename T>
inline CSerializeXmlAttributeHolder Field(T& field, const char* name)
{
    return CSerializeXmlAttributeHolder(build_xml_element<1>::build(field, name));
}

// A record item as configuration records are: its array names it, it has a valid
// flag that a decode sets and without which an encode writes nothing.
class CStandInItem : public IPacketBase {
public:
    CStandInItem() : IPacketBase(0), m_nValid(0), m_dwId(0), m_nLevel(0), m_acName{} {}
    CStandInItem& operator=(const CStandInItem& other)
    {
        m_nValid = other.m_nValid;
        m_dwId = other.m_dwId;
        m_nLevel = other.m_nLevel;
        memcpy(m_acName, other.m_acName, sizeof(m_acName));
        return *this;
    }
    uint32_t Serialize(CSerializeXML& archive) override
    {
        if (archive.IsDecode()) {
            if (archive.Serialize(Field(m_dwId, "Id")) != 0)
                return 0;
            if (archive.Serialize(Field(m_nLevel, "Level")) != 0)
                return 0;
            if (archive.Serialize(Field(m_acName, "Name")) != 0)
                return 0;
            m_nValid = 1;
            return 0;
        }
        if (m_nValid != 1)
            return 0;
        archive & Field(m_dwId, "Id") & Field(m_nLevel, "Level") & Field(m_acName, "Name");
        return 0;
    }
    uint32_t GetSize(uint32_t*) override { return 0; }

    int32_t m_nValid;
    uint32_t m_dwId;
    int32_t m_nLevel;
    char m_acName[32];
};

// A nested record with a fixed element name.
class CStandInNested : public IPacketBase {
public:
    CStandInNested() : IPacketBase(0), m_dwMode(0), m_fGain(0.0f), m_nRuns(0) {}
    uint32_t Serialize(CSerializeXML& archive) override
    {
        ++m_nRuns;
        archive & Field(m_dwMode, "Mode") & Field(m_fGain, "Gain");
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "Nested";
        return 0;
    }

    uint32_t m_dwMode;
    float m_fGain;
    int m_nRuns; // how often Serialize ran
};

// A configuration record with scalar, text, nested and array fields.
template <uint32_t ITEMS>
class TStandInCfg : public IPacketBase {
public:
    TStandInCfg() : IPacketBase(0), m_dwEnable(0), m_nOffset(0), m_wPort(0), m_cFlag(0), m_acName{}
    {
        m_Items.SetCaption("Item");
        m_Values.SetCaption("Value");
    }
    uint32_t Serialize(CSerializeXML& archive) override
    {
        archive & Field(m_dwEnable, "Enable") & Field(m_nOffset, "Offset") & Field(m_wPort, "Port")
                & Field(m_cFlag, "Flag") & Field(m_acName, "Name") & m_Nested & m_Items & m_Values;
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "StandInCfg";
        return 0;
    }

    uint32_t m_dwEnable;
    int32_t m_nOffset;
    uint16_t m_wPort;
    char m_cFlag;
    char m_acName[32];
    CStandInNested m_Nested;
    TSerializeXMLArray<CStandInItem, ITEMS> m_Items;
    TSerializeXMLArray<uint32_t, 4> m_Values;
};

// A command packet that carries a configuration body and a record, as the get
// reply does: "ConfigLen" is an attribute of the packet's own element.
template <class TRecord>
class TStandInReply : public IPacketBase {
public:
    TStandInReply() : IPacketBase(15), m_dwVersion(0xFFFFFFFF), m_dwCmdReply(32) {}
    uint32_t Serialize(CSerializeXML& archive) override
    {
        archive & Field(m_dwVersion, "Version") & Field(m_dwCmdReply, "CmdReply") & m_CfgInfo & m_Record
                & Field(m_CfgInfo.ConfigLen, "ConfigLen");
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "GetCfgReply";
        return 0;
    }

    uint32_t m_dwVersion;
    uint32_t m_dwCmdReply;
    ZEP_CmdPacket::CPacketCfgInfo m_CfgInfo;
    TRecord m_Record;
};

// The whole command document of a packet, as the packet render makes it, with
// its terminating NUL; empty when the archive refuses.
inline std::string EncodeCommand(IPacketBase& packet, uint32_t id, uint32_t size = 1u << 20)
{
    std::vector<char> buffer(size);
    CSerializeXML archive;
    if (archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), size) != 0)
        return std::string();
    char text[16];
    snprintf(text, sizeof(text), "%u", static_cast<unsigned>(id));
    archive.SetAttributeValue(1, "Command", "ID", text);
    archive << packet;
    std::string result;
    uint32_t length = 0;
    if (archive.Flush() == 0 && archive.GetLength(&length) == 0)
        result.assign(buffer.data(), length);
    archive.Clean();
    return result;
}

// Reads a command document into a packet; 0 when the text was taken and has a
// "Command" element with an "ID", which is stored.
inline uint32_t DecodeCommand(const std::string& text, IPacketBase& packet, uint32_t* id = nullptr)
{
    std::vector<char> buffer(text.begin(), text.end());
    if (buffer.empty())
        buffer.push_back('\0');
    CSerializeXML archive;
    if (archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0)
        return 1;
    char idText[64] = {};
    uint32_t result = archive.GetAttributeValue(1, "Command", "ID", idText, sizeof(idText));
    if (result == 0 && id != nullptr)
        *id = static_cast<uint32_t>(strtoul(idText, nullptr, 10));
    archive >> packet;
    archive.Clean();
    return result;
}

// The nesting depth of the parsed document of a decoding archive, counted
// without recursion; the archive is left with its root element current.
inline uint32_t ParsedDepth(CSerializeXML& archive)
{
    struct CUnnamed : IPacketBase {
        CUnnamed() : IPacketBase(0) {}
    } unnamed;
    archive.Serialize(unnamed); // fails for want of a caption, leaving the root current
    uint32_t deepest = 0;
    std::vector<std::pair<const TiXmlElement*, uint32_t>> pending;
    for (const TiXmlElement* root = archive.GetCurrentElement(); root != nullptr; root = root->NextSiblingElement())
        pending.emplace_back(root, 1);
    while (!pending.empty()) {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = depth > deepest ? depth : deepest;
        for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement())
            pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

// The declaration line that starts every encoded document.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n";

} // namespace xml_test
