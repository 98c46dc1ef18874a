// Any document decoded as a configuration get reply of any id and selector: the first
// bytes choose the id (most of the time one of the table's, else any 16-bit value) and
// the selector, the rest is the reply's content. Whatever it holds, the decode stays in
// the body's buffer, and the host block it leaves encodes again as a set request of the
// same id. Nothing is printed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cfginfopacket.h"
#include "cfgrecords/cfg_support.h"

namespace {

const uint16_t kIds[] = {101, 103, 105, 107, 109, 111, 113, 115, 117, 119, 121, 123, 125, 127, 129, 131, 133,
                         135, 137, 139, 143, 145, 147, 149, 151, 153, 155, 157, 161, 187, 200, 301, 400, 404,
                         500, 504};
const uint32_t kSelectors[] = {0xFFFFFFFFu, 0x1,     0x2,     0x4,      0x8,      0x10,    0x20,   0x40,
                               0x80,        0x800,   0x1000,  0x2000,   0x4000,   0x8000,  0x10000, 0x20000,
                               0x40000,     0x80000, 0x100000, 0x200000, 3,       5,       6};

uint32_t Word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > (1u << 20))
        return 0;
    const uint32_t w = Word(data);
    const uint32_t id = (data[4] & 0x80) != 0 ? (w & 0xFFFFu) : kIds[w % (sizeof kIds / sizeof kIds[0])];
    const uint32_t selector =
        (data[4] & 0x40) != 0 ? Word(data + 1) : kSelectors[data[5] % (sizeof kSelectors / sizeof kSelectors[0])];
    const std::string content(reinterpret_cast<const char*>(data + 6), size - 6);
    const std::string document = "<Command ID=\"15\"><GetCfgReply Version=\"1\" CmdReply=\"0\" ConfigLen=\"7\">"
                                 "<CfgInfo MainCommand=\"" +
                                 std::to_string(static_cast<int32_t>(id | (w & 0xFFFF0000u))) +
                                 "\" AssistCommand=\"" + std::to_string(static_cast<int32_t>(selector)) + "\"/>" +
                                 content + "</GetCfgReply></Command>";

    ZEP_CmdPacket::CPacketGetCfgReply reply;
    cfg_test::DecodeRecord(document, reply);

    ZEP_CmdPacket::CPacketSetCfg request;
    std::memcpy(request.m_CfgInfo.m_acConfig, reply.m_CfgInfo.m_acConfig,
                ZEP_CmdPacket::CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    request.m_CfgInfo.MarkUsed(ZEP_CmdPacket::CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    request.m_CfgInfo.MainCommand = reply.m_CfgInfo.MainCommand + 1;
    request.m_CfgInfo.AssistCommand = reply.m_CfgInfo.AssistCommand;
    request.m_CfgInfo.ConfigLen = ZEP_CmdPacket::CPacketCfgInfo::CONFIG_BUFFER_SIZE;
    cfg_test::EncodeRecord(request);
    return 0;
}
