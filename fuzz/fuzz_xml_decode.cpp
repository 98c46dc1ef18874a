// Decoding hostile XML command documents through the XML archive into a reply
// that carries a configuration body and a record with scalar, text, nested and
// array fields. Whatever the text, the decode stays inside its buffer, the parsed
// document never nests deeper than the archive's check allows (also checked with
// small bounds against the parser itself), and the record encodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "serialize/xml_support.h"

using namespace xml_test;

namespace {

class CFeature : public IPacketBase {
public:
    CFeature() : IPacketBase(0) { m_Buffer.SetCaption("AppFeature"); }
    uint32_t Serialize(CSerializeXML& archive) override
    {
        archive & m_Config & m_Buffer;
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "AppFeatureConfig";
        return 0;
    }
    TStandInCfg<8> m_Config;
    ZEP_SerializeObject::CSerializeXMLBinaryBuffer m_Buffer;
};

using CReply = TStandInReply<CFeature>;

uint32_t TreeDepth(const TiXmlNode* first)
{
    uint32_t deepest = 0;
    std::vector<std::pair<const TiXmlElement*, uint32_t>> pending;
    for (const TiXmlElement* e = first != nullptr ? first->FirstChildElement() : nullptr; e != nullptr;
         e = e->NextSiblingElement())
        pending.emplace_back(e, 1);
    while (!pending.empty()) {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = depth > deepest ? depth : deepest;
        for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            pending.emplace_back(c, depth + 1);
    }
    return deepest;
}

// The depth check against the parser with a small bound, so that ordinary inputs
// test that both see the same markup: whatever passes must parse no deeper.
void CheckAgainstParser(const std::vector<char>& buffer)
{
    std::string text(buffer.begin(), buffer.end());
    text = text.substr(0, strnlen(text.c_str(), text.size()));
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    for (uint32_t bound : {1u, 2u, 4u}) {
        if (ZEP_SerializeObject::CheckXmlNestingDepth(text.data(), text.size(), bound) != 0)
            continue;
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        if (TreeDepth(&document) > bound)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Exactly the bytes given, with no NUL after them.
    std::vector<char> buffer(data, data + size);
    if (buffer.empty())
        return 0;

    CheckAgainstParser(buffer);

    CSerializeXML archive;
    if (archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size())) == 0) {
        if (ParsedDepth(archive) > CSerializeXML::MAX_DECODE_DEPTH)
            abort();
    }
    archive.Clean();

    static CReply reply; // one object for every input, as the configuration records are
    DecodeCommand(std::string(buffer.begin(), buffer.end()), reply);
    static std::vector<uint8_t> out(ZEP_SerializeObject::CSerializeXMLBinaryBuffer::MAX_DATA_LENGTH);
    uint32_t length = 0;
    reply.m_Record.m_Buffer.Read(out.data(), static_cast<uint32_t>(out.size()), &length);
    if (length > out.size())
        abort();

    const std::string again = EncodeCommand(reply, 15, 2u << 20);
    if (again.empty())
        abort();
    return 0;
}
