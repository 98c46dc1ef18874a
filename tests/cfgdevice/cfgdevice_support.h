// Documents for the device-area records: an element written on TinyXML alone
// from a list of attributes, and the attribute list of an encoded element.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "cfgrecords/cfg_support.h"

namespace cfgdevice_test {

using cfg_test::DecodeRecord;
using cfg_test::EncodeRecord;

// An attribute of a record: a number (capacity 0), a text of the given capacity
// with its terminator, or a float (capacity -1).
struct Attr {
    const char* name;
    int capacity = 0;
};

// The text a seed gives an attribute.
inline std::string Value(const Attr& attr, int seed)
{
    if (attr.capacity == 0)
        return std::to_string(cfg_test::Num(seed, attr.name));
    if (attr.capacity < 0) {
        char text[32];
        snprintf(text, sizeof(text), "%f", cfg_test::Num(seed, attr.name) + 0.25);
        return text;
    }
    return cfg_test::Text(seed, attr.name, static_cast<size_t>(attr.capacity));
}

// "<Command ID="15"><element a="…" …>children</element></Command>", skipping one attribute.
inline std::string Document(const std::string& element, const std::vector<Attr>& attrs, int seed,
                            const std::string& children = "", const char* skip = nullptr)
{
    TiXmlElement node(element.c_str());
    for (const Attr& attr : attrs)
        if (skip == nullptr || std::string(skip) != attr.name)
            node.SetAttribute(attr.name, Value(attr, seed).c_str());
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    node.Accept(&printer);
    std::string text = printer.CStr();
    if (!children.empty()) {
        // Open the element again for its children.
        const size_t close = text.rfind("/>");
        text = text.substr(0, close) + ">" + children + "</" + element + ">";
    }
    return "<Command ID=\"15\">" + text + "</Command>";
}

// The attributes, in order, of the encoded element (name, text); the element's name in *element.
inline std::vector<std::pair<std::string, std::string>> EncodedAttributes(ZEP_NWCommunicationEngine::IPacketBase& record,
                                                                         std::string* element = nullptr,
                                                                         bool* hasChildren = nullptr)
{
    std::vector<std::pair<std::string, std::string>> out;
    TiXmlDocument document;
    document.Parse(EncodeRecord(record).c_str());
    TiXmlElement* root = document.RootElement();
    if (root == nullptr)
        return out;
    if (element != nullptr)
        *element = root->Value();
    if (hasChildren != nullptr)
        *hasChildren = root->FirstChildElement() != nullptr;
    for (TiXmlAttribute* a = root->FirstAttribute(); a != nullptr; a = a->Next())
        out.emplace_back(a->Name(), a->Value());
    return out;
}

// The element as one line of text, without the declaration.
inline std::string Flat(ZEP_NWCommunicationEngine::IPacketBase& record)
{
    TiXmlDocument document;
    document.Parse(EncodeRecord(record).c_str());
    TiXmlElement* root = document.RootElement();
    if (root == nullptr)
        return std::string();
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    root->Accept(&printer);
    return printer.CStr();
}

// A date element of six numbers.
inline std::string TimeElement(const std::string& name, int base)
{
    return "<" + name + " Year=\"" + std::to_string(2000 + base) + "\" Month=\"" + std::to_string(1 + base % 12) +
           "\" Day=\"" + std::to_string(1 + base % 28) + "\" Hour=\"" + std::to_string(base % 24) + "\" Minute=\"" +
           std::to_string(base % 60) + "\" Second=\"" + std::to_string((base * 7) % 60) + "\" />";
}

// A 16-bit name with a 16 by 2 lattice and its font.
inline std::string NameElement(const std::string& name, int base, bool withWidth = true)
{
    std::string text = "<" + name;
    for (int i = 0; i < 21; ++i)
        text += " Name" + std::to_string(i) + "=\"" + std::to_string(i < 5 ? 0x4E00 + base + i : 0) + "\"";
    text += " CharSet=\"1\"";
    if (withWidth)
        text += " Width=\"16\"";
    text += " Height=\"2\" Lattice=\"0102a0b0\"><FontInfo FontName=\"f" + std::to_string(base) +
            "\" FontStyle=\"2\" FontSize=\"12\" /></" + name + ">";
    return text;
}

} // namespace cfgdevice_test
