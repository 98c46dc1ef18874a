// Framing and document handling of the emulated device.
//
// Written on its own, without any of the library's packet or codec classes, so
// that a misreading of the wire format on either side shows up as a failure.
#ifndef KST_EMULATOR_EMUWIRE_H
#define KST_EMULATOR_EMUWIRE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kst_emu {

constexpr uint32_t kCommandMagic = 0x05011154;
constexpr uint32_t kCommandVersion = 0x1001;
constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kReservedCount = 3;
constexpr uint32_t kDefaultMaxBody = 524252;  // 524,288-byte buffer less the header
constexpr int kMaxDocumentDepth = 64;

// The declaration line every command document starts with.
extern const char kDeclarationLine[];

// Big-endian words.
void PutU32(uint8_t* p, uint32_t v);
uint32_t GetU32(const uint8_t* p);

struct Header {
  uint32_t magic = kCommandMagic;
  uint32_t version = kCommandVersion;
  uint32_t serial = 0;
  uint32_t flag = 0;
  uint32_t length = 0;
  uint32_t count = kReservedCount;
  uint32_t reserved[3] = {0, 0, 0};
};

void WriteHeader(const Header& h, uint8_t out[kHeaderSize]);
Header ReadHeader(const uint8_t in[kHeaderSize]);

struct Attr {
  std::string name;
  std::string value;
};

struct Element {
  std::string name;
  std::vector<Attr> attrs;
  std::vector<Element> children;
  const Attr* Find(const std::string& n) const;
};

// Prints a command document the way the peer's printer does: the declaration,
// <Command ID="idText">, the packet element indented by four spaces, LF line
// ends. The text carries no NUL; BuildPacket adds it and counts it.
std::string BuildDocument(const std::string& idText, const Element& packet);

// Header plus body. With a document the body is the text and its NUL.
std::vector<uint8_t> BuildPacket(uint32_t serial, uint32_t flag, const std::string& text);
std::vector<uint8_t> BuildHeaderOnly(uint32_t serial, uint32_t flag);

enum class DocError {
  kNone,
  kNoNul,         // the last body byte is not NUL
  kEmbeddedNul,   // a NUL before the last byte
  kDeclaration,   // the first line is not the declaration
  kTooDeep,       // nested deeper than kMaxDocumentDepth
  kNotXml,        // the parser refused it
  kRoot,          // not exactly one root element "Command" after the declaration
  kRootAttrs,     // the root carries other attributes than the one "ID"
  kBadId,         // "ID" is not signed decimal text of a 32-bit number
  kNoElement,     // the root has no packet element
  kExtraContent,  // the root holds more than the one packet element
  kFormat,        // the text is not as the printer prints it (indent, line ends, quoting)
};

const char* DocErrorName(DocError e);

struct Document {
  std::string idText;
  int32_t id = 0;
  Element packet;
};

// Strict check and parse of a received body (length bytes, NUL included).
DocError ParseDocument(const uint8_t* body, size_t length, Document* out, std::string* detail);

// Deepest element nesting of an XML text, stopping early once `limit` is passed
// (it then returns limit + 1). Comments, declarations, CDATA and quoted
// attribute values are skipped.
int NestingDepth(const char* text, size_t length, int limit);

// Signed decimal text of a 32-bit word, as the peer writes every u32.
std::string WordText(uint32_t v);

// Escapes a value for a log line: backslash, double quote and bytes outside
// printable ASCII become \\, \" and \xHH.
std::string LogEscape(const std::string& s);

}  // namespace kst_emu

#endif
