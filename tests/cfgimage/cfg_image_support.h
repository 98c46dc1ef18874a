// Helpers of the image area's tests: a set request's record elements for a host
// block, a get reply's host bytes for a document, a capture of the library's log
// lines, seeded blocks and a few TinyXML shortcuts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "cfgpacketdefine.h"
#include "cfgrecords/cfg_support.h"
#include "trace.h"

namespace cfg_image_test {

// The element printed compactly on one line.
inline std::string Compact(const TiXmlElement* element)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return printer.Str();
}

// An XML text (its first element) printed compactly; "" when it does not parse.
inline std::string Compact(const std::string& text)
{
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    return doc.RootElement() == nullptr ? std::string() : Compact(doc.RootElement());
}

// The record elements that a set request carries after "CfgInfo", compact.
inline std::vector<std::string> SetRecords(uint32_t main, uint32_t assist, const void* host, uint32_t length)
{
    ZEP_CmdPacket::CPacketSetCfg request;
    request.m_CfgInfo.MainCommand = main;
    request.m_CfgInfo.AssistCommand = assist;
    request.m_CfgInfo.ConfigLen = length;
    std::memcpy(request.m_CfgInfo.m_acConfig, host, length);
    request.m_CfgInfo.MarkUsed(length);
    TiXmlDocument doc;
    doc.Parse(cfg_test::EncodeRecord(request).c_str());
    std::vector<std::string> out;
    const TiXmlElement* set = doc.RootElement();
    EXPECT_TRUE(set != nullptr && std::string(set->Value()) == "SetCfg");
    for (const TiXmlElement* c = set == nullptr ? nullptr : set->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement())
        if (std::string(c->Value()) != "CfgInfo")
            out.push_back(Compact(c));
    return out;
}

// The first `size` bytes of the host buffer after a get reply holding `records`.
inline std::vector<uint8_t> GetReply(uint32_t main, uint32_t assist, const std::string& records, size_t size)
{
    const std::string doc = "<Command ID=\"15\"><GetCfgReply Version=\"1\" CmdReply=\"0\" ConfigLen=\"77\"><CfgInfo "
                            "MainCommand=\"" +
                            std::to_string(static_cast<int32_t>(main)) + "\" AssistCommand=\"" +
                            std::to_string(static_cast<int32_t>(assist)) + "\"/>" + records +
                            "</GetCfgReply></Command>";
    ZEP_CmdPacket::CPacketGetCfgReply reply;
    EXPECT_EQ(cfg_test::DecodeRecord(doc, reply), 0u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(reply.m_CfgInfo.m_acConfig);
    return std::vector<uint8_t>(bytes, bytes + size);
}

constexpr uint8_t kCanary = 0xA5;

// The record a get row decodes from a document (a record of the row's own class)
// copied out by the row's form into `room` bytes the caller filled with the canary.
inline std::vector<uint8_t> GetThroughRow(uint32_t id, uint32_t selector, const std::string& element, size_t room)
{
    std::vector<uint8_t> host(room, kCanary);
    const ZEP_CmdPacket::CfgRow* row = ZEP_CmdPacket::CfgFindRow(true, id, selector);
    if (row == nullptr || row->make == nullptr || row->form == nullptr) {
        ADD_FAILURE() << "no row with a local record " << id << "/" << selector;
        return host;
    }
    std::unique_ptr<ZEP_NWCommunicationEngine::IPacketBase> record(row->make());
    EXPECT_EQ(cfg_test::DecodeRecord("<Command ID=\"15\">" + element + "</Command>", *record), 0u);
    ZEP_CmdPacket::CfgCopyForm(*row->form, *record, host.data(), true);
    return host;
}

// The names of an element's attributes in document order, space separated.
inline std::string AttributeNames(const TiXmlElement* element)
{
    std::string out;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        out += (out.empty() ? "" : " ") + std::string(a->Name());
    return out;
}

inline std::string Attr(const TiXmlElement* element, const char* name)
{
    const char* value = element == nullptr ? nullptr : element->Attribute(name);
    return value == nullptr ? std::string("<missing>") : std::string(value);
}

// Bytes that follow from the seed and their offset.
inline void Seed(uint8_t* bytes, size_t size, uint32_t seed)
{
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((seed >> (i % 3 * 8)) + i * 37u);
}

// The library's log lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        Take();
        ZEP_System::SetDebugOutputHook(&Hook);
    }
    ~LogCapture() { ZEP_System::SetDebugOutputHook(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<std::string> out;
        out.swap(Lines());
        return out;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Hook(const char* line)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().emplace_back(line);
    }
};

} // namespace cfg_image_test
