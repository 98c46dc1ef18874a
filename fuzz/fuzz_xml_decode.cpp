// Decoding hostile XML command documents through the XML archive into a reply
// that carries a configuration body and a record with scalar, text, nested and
// array fields. Whatever the text, the decode stays inside its buffer, the parsed
// document never nests deeper than the archive's check allows, and the record
// encodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Exactly the bytes given, with no NUL after them.
    std::vector<char> buffer(data, data + size);
    if (buffer.empty())
        return 0;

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
