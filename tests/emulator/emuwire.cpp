/*
 * Builds and checks command packets: a 36-byte header of nine big-endian words, then an XML text
 * with a counted NUL. On the way out, BuildDocument turns an Element tree into text through
 * TinyXML and BuildPacket frames it. On the way in, ReadHeader unpacks the words without judging
 * them, and ParseDocument takes the body through ever finer checks, stopping at the first failure.
 * Both directions share Print, so a change to its settings alters what is sent and what is
 * accepted alike. The functions keep no state between calls.
 */
#include "emuwire.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kst_emu {

// Compared byte for byte, line feed included, so it must stay equal to what Print makes of the
// declaration in BuildDocument.
const char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n";

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t GetU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Written word by word at fixed offsets, so neither host byte order nor struct layout reaches the
// wire.
void WriteHeader(const Header& h, uint8_t out[kHeaderSize]) {
  PutU32(out + 0, h.magic);
  PutU32(out + 4, h.version);
  PutU32(out + 8, h.serial);
  PutU32(out + 12, h.flag);
  PutU32(out + 16, h.length);
  PutU32(out + 20, h.count);
  PutU32(out + 24, h.reserved[0]);
  PutU32(out + 28, h.reserved[1]);
  PutU32(out + 32, h.reserved[2]);
}

Header ReadHeader(const uint8_t in[kHeaderSize]) {
  Header h;
  h.magic = GetU32(in + 0);
  h.version = GetU32(in + 4);
  h.serial = GetU32(in + 8);
  h.flag = GetU32(in + 12);
  h.length = GetU32(in + 16);
  h.count = GetU32(in + 20);
  h.reserved[0] = GetU32(in + 24);
  h.reserved[1] = GetU32(in + 28);
  h.reserved[2] = GetU32(in + 32);
  return h;
}

// The match is case-sensitive and the first one wins. The pointer refers into attrs and is valid
// until that vector changes.
const Attr* Element::Find(const std::string& n) const {
  for (const Attr& a : attrs)
    if (a.name == n) return &a;
  return nullptr;
}

namespace {

// The caller owns the returned node until it links it into a tree; LinkEndChild hands ownership to
// the parent.
TiXmlElement* ToXml(const Element& e) {
  TiXmlElement* x = new TiXmlElement(e.name.c_str());
  for (const Attr& a : e.attrs) x->SetAttribute(a.name.c_str(), a.value.c_str());
  for (const Element& c : e.children) x->LinkEndChild(ToXml(c));
  return x;
}

std::string Print(const TiXmlDocument& doc) {
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return printer.Str();
}

// Copies a parsed packet element; anything but elements inside it is refused.
bool FromXml(const TiXmlElement* x, Element* out, std::string* detail) {
  out->name = x->Value();
  for (const TiXmlAttribute* a = x->FirstAttribute(); a; a = a->Next())
    out->attrs.push_back(Attr{a->Name(), a->Value()});
  for (const TiXmlNode* n = x->FirstChild(); n; n = n->NextSibling()) {
    const TiXmlElement* c = n->ToElement();
    // Text and comments inside the packet end up here, since an Element has no place for them.
    if (!c) {
      *detail = "non-element content inside <" + out->name + ">";
      return false;
    }
    // The child is filled in place; the recursion grows just the child's own vectors, so the
    // reference stays valid.
    out->children.emplace_back();
    if (!FromXml(c, &out->children.back(), detail)) return false;
  }
  return true;
}

// "%d" text of a signed 32-bit number: no sign but '-', no leading zeros, no "-0".
bool ParseIdText(const std::string& s, int32_t* v) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  // Ten digits are enough for any 32-bit number and keep n far from overflowing its 64 bits.
  if (i >= s.size() || s.size() - i > 10) return false;
  // Refuses "007" and "-0" but lets a lone "0" through.
  if (s[i] == '0' && (s.size() - i > 1 || neg)) return false;
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  if (neg) n = -n;
  // The sign is applied first, so -2147483648 passes while 2147483648 does not.
  if (n < INT32_MIN || n > INT32_MAX) return false;
  *v = static_cast<int32_t>(n);
  return true;
}

// Returns an offset from the start of text, not from `from`; npos when `what` does not occur in
// full before length.
size_t FindFrom(const char* text, size_t length, size_t from, const char* what) {
  const size_t wl = std::strlen(what);
  for (size_t i = from; i + wl <= length; ++i)
    if (std::memcmp(text + i, what, wl) == 0) return i;
  return std::string::npos;
}

}  // namespace

// idText goes in unchecked, so a document can also carry an ID that ParseIdText would refuse.
std::string BuildDocument(const std::string& idText, const Element& packet) {
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", "yes"));
  TiXmlElement* root = new TiXmlElement("Command");
  root->SetAttribute("ID", idText.c_str());
  root->LinkEndChild(ToXml(packet));
  doc.LinkEndChild(root);
  return Print(doc);
}

std::vector<uint8_t> BuildPacket(uint32_t serial, uint32_t flag, const std::string& text) {
  // The zero fill supplies the closing NUL. A 5-byte text gives length 6 and 42 bytes in all; an
  // empty text still has a one-byte body, unlike BuildHeaderOnly.
  std::vector<uint8_t> out(kHeaderSize + text.size() + 1, 0);
  Header h;
  h.serial = serial;
  h.flag = flag;
  h.length = static_cast<uint32_t>(text.size() + 1);
  WriteHeader(h, out.data());
  std::memcpy(out.data() + kHeaderSize, text.data(), text.size());
  return out;
}

std::vector<uint8_t> BuildHeaderOnly(uint32_t serial, uint32_t flag) {
  std::vector<uint8_t> out(kHeaderSize, 0);
  Header h;
  h.serial = serial;
  h.flag = flag;
  WriteHeader(h, out.data());
  return out;
}

const char* DocErrorName(DocError e) {
  switch (e) {
    case DocError::kNone: return "none";
    case DocError::kNoNul: return "no-nul";
    case DocError::kEmbeddedNul: return "embedded-nul";
    case DocError::kDeclaration: return "declaration";
    case DocError::kTooDeep: return "too-deep";
    case DocError::kNotXml: return "not-xml";
    case DocError::kRoot: return "root";
    case DocError::kRootAttrs: return "root-attributes";
    case DocError::kBadId: return "bad-id";
    case DocError::kNoElement: return "no-element";
    case DocError::kExtraContent: return "extra-content";
    case DocError::kFormat: return "format";
  }
  return "unknown";
}

// Scans tags without building a tree, so ParseDocument can turn down deep nesting before the
// parser and FromXml, which recurse once per level, see the text.
int NestingDepth(const char* text, size_t length, int limit) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  while (i < length) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const char* p = text + i;
    const size_t rest = length - i;
    size_t end;
    if (rest >= 2 && p[1] == '?') {
      end = FindFrom(text, length, i + 2, "?>");
      // An unterminated construct swallows the rest of the text, which ends the scan; the branches
      // below do the same.
      i = end == std::string::npos ? length : end + 2;
    } else if (rest >= 4 && std::memcmp(p, "<!--", 4) == 0) {
      end = FindFrom(text, length, i + 4, "-->");
      i = end == std::string::npos ? length : end + 3;
    } else if (rest >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
      end = FindFrom(text, length, i + 9, "]]>");
      i = end == std::string::npos ? length : end + 3;
    } else if (rest >= 2 && p[1] == '!') {
      // Must come after the comment and CDATA tests, as those may contain a '>' that does not end
      // them.
      end = FindFrom(text, length, i + 2, ">");
      i = end == std::string::npos ? length : end + 1;
    } else if (rest >= 2 && p[1] == '/') {
      // A stray closing tag at level 0 is ignored here; tag names are not matched.
      if (depth > 0) --depth;
      end = FindFrom(text, length, i + 2, ">");
      i = end == std::string::npos ? length : end + 1;
    } else {
      size_t j = i + 1;
      char quote = 0;
      for (; j < length; ++j) {
        const char c = text[j];
        // Inside quotes a '>' is data: in <a b="x>y"> the tag ends at the second one.
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // A tag like <b/> opens no level, so <a><b/></a> counts as 1.
      const bool empty = j < length && j > i + 1 && text[j - 1] == '/';
      if (!empty) {
        ++depth;
        if (depth > deepest) deepest = depth;
        if (deepest > limit) return limit + 1;
      }
      i = j + 1;
    }
  }
  return deepest;
}

DocError ParseDocument(const uint8_t* body, size_t length, Document* out, std::string* detail) {
  detail->clear();
  // The NUL checks come first because later steps, TinyXML included, read the body as a C string.
  if (length == 0 || body[length - 1] != 0) return DocError::kNoNul;
  const char* text = reinterpret_cast<const char*>(body);
  const size_t textLength = length - 1;
  if (std::memchr(text, 0, textLength) != nullptr) {
    *detail = "at " + std::to_string(std::strlen(text));
    return DocError::kEmbeddedNul;
  }
  const size_t declLength = sizeof(kDeclarationLine) - 1;
  if (textLength < declLength || std::memcmp(text, kDeclarationLine, declLength) != 0) {
    const char* nl = static_cast<const char*>(std::memchr(text, '\n', textLength));
    *detail = std::string(text, nl ? static_cast<size_t>(nl - text) : std::min<size_t>(textLength, 80));
    return DocError::kDeclaration;
  }
  const int depth = NestingDepth(text, textLength, kMaxDocumentDepth);
  if (depth > kMaxDocumentDepth) {
    *detail = "more than " + std::to_string(kMaxDocumentDepth) + " levels";
    return DocError::kTooDeep;
  }

  TiXmlDocument doc;
  // The legacy setting makes TinyXML take the text as single bytes instead of UTF-8, so GB2312
  // values come through unconverted.
  doc.Parse(text, nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) {
    *detail = std::string(doc.ErrorDesc()) + " row " + std::to_string(doc.ErrorRow()) + " col " +
              std::to_string(doc.ErrorCol());
    return DocError::kNotXml;
  }
  const TiXmlNode* first = doc.FirstChild();
  const TiXmlNode* second = first ? first->NextSibling() : nullptr;
  // Exactly two top-level nodes are allowed, so even a comment after the root is refused.
  if (!first || !first->ToDeclaration() || !second || !second->ToElement() || second->NextSibling()) {
    *detail = "not one declaration and one element";
    return DocError::kRoot;
  }
  const TiXmlElement* root = second->ToElement();
  if (std::strcmp(root->Value(), "Command") != 0) {
    *detail = root->Value();
    return DocError::kRoot;
  }
  const TiXmlAttribute* id = root->FirstAttribute();
  if (!id || std::strcmp(id->Name(), "ID") != 0 || id->Next()) {
    for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next())
      *detail += std::string(detail->empty() ? "" : " ") + a->Name();
    return DocError::kRootAttrs;
  }
  // From here on *out is being filled, so after a later error it holds a partial result.
  out->idText = id->Value();
  if (!ParseIdText(out->idText, &out->id)) {
    *detail = LogEscape(out->idText);
    return DocError::kBadId;
  }
  const TiXmlNode* child = root->FirstChild();
  if (!child) return DocError::kNoElement;
  if (!child->ToElement() || child->NextSibling()) {
    *detail = "more than the packet element inside <Command>";
    return DocError::kExtraContent;
  }
  // FromXml appends, so a Document used before must be emptied first.
  out->packet = Element();
  if (!FromXml(child->ToElement(), &out->packet, detail)) return DocError::kExtraContent;

  // The peer prints through the same printer: anything else in the text
  // (indent, line ends, spacing, quoting) is a fault of the sender.
  const std::string printed = Print(doc);
  // Printing the parsed tree again exposes differences the parser forgives: an attribute in single
  // quotes parses well but prints in double quotes.
  if (printed.size() != textLength || std::memcmp(printed.data(), text, textLength) != 0) {
    // Offset of the first differing byte, or the shorter length when one text is the beginning of
    // the other.
    size_t at = 0;
    while (at < printed.size() && at < textLength && printed[at] == text[at]) ++at;
    *detail = "differs from the printed form at byte " + std::to_string(at);
    return DocError::kFormat;
  }
  return DocError::kNone;
}

// Values above 2147483647 turn negative: 4294967295 becomes "-1", which keeps the text within the
// range ParseIdText accepts.
std::string WordText(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

std::string LogEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // The unsigned type matters: a byte such as 0xd6 must print as \xd6, and a signed char would be
  // negative and pass the c < 0x20 test with a sign-extended value.
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace kst_emu
