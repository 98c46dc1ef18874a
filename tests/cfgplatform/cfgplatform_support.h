// The decoder, platform access and stream push host forms on documents alone: the
// set request's records for a host block, a get reply's records translated into a
// buffer the test filled first (so that bytes the translation leaves alone show),
// and golden elements written on TinyXML after the records' order tables.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "cfgpacketdefine.h"
#include "cfgrecords/cfg_support.h"
#include "kestrion.h"

namespace cfgplatform_test {

using ZEP_CmdPacket::CPacketCfgInfo;

// One element as compact text.
inline std::string Compact(const TiXmlElement& e)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    e.Accept(&printer);
    return printer.Str();
}

// The record elements of a set request (everything after "CfgInfo"), compact.
inline std::string SetRecords(uint32_t id, uint32_t selector, const void* host, uint32_t length)
{
    ZEP_CmdPacket::CPacketSetCfg request;
    request.m_CfgInfo.MainCommand = id;
    request.m_CfgInfo.AssistCommand = selector;
    request.m_CfgInfo.ConfigLen = length;
    std::memcpy(request.m_CfgInfo.m_acConfig, host, length);
    request.m_CfgInfo.MarkUsed(length);
    TiXmlDocument xml;
    xml.Parse(cfg_test::EncodeRecord(request).c_str());
    std::string out;
    if (xml.RootElement() == nullptr)
        return out;
    for (const TiXmlElement* c = xml.RootElement()->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
        if (std::string(c->Value()) != "CfgInfo")
            out += Compact(*c);
    return out;
}

// A get reply of `records` translated into a 0x80000-byte buffer filled with `fill`
// beforehand; the whole buffer after the translation.
inline std::vector<uint8_t> GetInto(uint32_t id, uint32_t selector, const std::string& records, uint8_t fill = 0)
{
    CPacketCfgInfo body;
    body.MainCommand = id;
    body.AssistCommand = selector;
    std::memset(body.m_acConfig, fill, CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    body.MarkUsed(CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    std::string text = "<GetCfgReply ConfigLen=\"0\">" + records + "</GetCfgReply>";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    ZEP_SerializeObject::CSerializeXML archive;
    std::vector<uint8_t> out;
    if (archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_DECODE, buffer.data(),
                           static_cast<uint32_t>(buffer.size())) != 0)
        return out;
    if (ZEP_CmdPacket::CCfgInfoTranslation().CfgPacketToStruct(archive, body) == 0)
        out.assign(body.m_acConfig, body.m_acConfig + CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    archive.Clean();
    return out;
}

template <class T>
T HostAs(const std::vector<uint8_t>& bytes)
{
    T value;
    std::memset(&value, 0, sizeof value);
    if (bytes.size() >= sizeof value)
        std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Whether bytes [from, from + n) all hold `value`.
inline bool All(const std::vector<uint8_t>& bytes, size_t from, size_t n, uint8_t value)
{
    if (from + n > bytes.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (bytes[from + i] != value)
            return false;
    return true;
}

inline TiXmlElement* Add(TiXmlElement* parent, const std::string& name)
{
    return parent->LinkEndChild(new TiXmlElement(name.c_str()))->ToElement();
}

inline void Put(TiXmlElement* e, const char* name, int64_t value)
{
    e->SetAttribute(name, std::to_string(value).c_str());
}

// Platform settings with every part switched on, and each part's element as a set sends it.
inline KestrionCfgPlatformAccess SeededAccess()
{
    KestrionCfgPlatformAccess a;
    std::memset(&a, 0, sizeof a);
    a.Valid = 1;
    a.CMSStorage.Received = 1;
    std::strcpy(a.CMSStorage.ManageHostAddress, "store.example.net");
    a.CMSStorage.ManageHostPort = 65000;
    a.DeviceID.Received = 1;
    std::strcpy(a.DeviceID.DeviceID, "unit-42");
    a.NATStatus.Received = 1;
    a.NATStatus.NAT = 2;
    a.VoiceParam.Received = 1;
    std::strcpy(a.VoiceParam.AudioEncoder, "pcm");
    a.VoiceParam.Channel = 2;
    a.VoiceParam.BitsPerSample = 16;
    a.VoiceParam.SamplesPerSec = 44100;
    return a;
}

constexpr char kNAT[] = "<NATStatus NAT=\"2\" />";
constexpr char kVoice[] = "<VoiceParam AudioEncoder=\"pcm\" Channel=\"2\" BitsPerSample=\"16\" SamplesPerSec=\"44100\" />";
constexpr char kStorage[] = "<CMSStorage ManageHostAddress=\"store.example.net\" ManageHostPort=\"65000\" />";
constexpr char kDeviceID[] = "<DeviceID DeviceID=\"unit-42\" />";

} // namespace cfgplatform_test
