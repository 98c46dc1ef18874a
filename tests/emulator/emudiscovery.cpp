// The emulated devices of the discovery protocol: N devices in one process, each with a
// MAC, search records, three network records and one account. Its own datagram codec
// and its own MD5; nothing of the library.
//
// Command line (after --discovery):
//   --ports A-B          listen on every port of the range (broadcast searches, sets)
//   --port N             listen on N too (get and set requests; may be repeated)
//   --device MAC[:USER:PASSWORD]   a device (may be repeated; default user admin,
//                        password admin)
//   --max-lifetime S     exit after S seconds (default 300)
// It listens on 0.0.0.0:5555 in the group 239.239.239.51 and on each port, joined to the
// group as well, and checks with IP_PKTINFO that a request's mode flag matches the way
// it came (1 by the group, 0 by broadcast). It refuses to run in the namespace of
// process 1: discovery traffic must never reach a real network.
//
// Once listening it prints "READY". Control lines on stdin, each answered by data lines
// and one final "OK ..." or "ERR ...":
//   knob NAME VALUE    ignoremcast 0|1, delay MS, wrongserial 0|1, wrongmac 0|1,
//                      result N (answer code of gets and sets), apcount N (entries of
//                      an access-point answer), short N (cut answers' bodies to N
//                      bytes), flag N (answers' mode flag), length0 0|1, unknowntype 0|1,
//                      huge 0|1 (a 40000-byte datagram before each answer), twice 0|1,
//                      bad KIND (before each search answer one bad datagram: flag2,
//                      unknowntype, huge, apcount (an access-point list claiming
//                      0xFFFFFFFF entries, also sent before each online notice), none)
//   online [dev=I]     an online notice of device I (all when absent) to 255.255.255.255:8889
//   captures           CAP lines: index, from, to, way (group|bcast|unicast), length, hex
//   clear              forget the captures
//   record dev=I       REC line: the device's search record (99 wire bytes) in hex
//   net dev=I kind=K   NET line: the device's network record K (1, 2, 3) in wire hex
//   quit
#include "emudiscovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kst_emu_discovery {
namespace {

// ---- MD5 (RFC 1321), the device's own ---------------------------------------------------

struct Md5 {
  // Running state. Hex pads and so changes it, which means one object serves for one digest.
  uint32_t s[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint64_t bits = 0;
  uint8_t buf[64] = {};
  size_t fill = 0;

  // The shift counts in R run from 4 to 23, so neither shift reaches 0 or 32, where shifting a
  // 32-bit value is undefined.
  static uint32_t Rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  // Mixes one 64-byte block into the state. The words are assembled byte by byte, low byte first,
  // so the result doesn't depend on the host's byte order.
  void Block(const uint8_t* p) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
             uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        // Each group of 16 rounds visits all 16 words in its own order; here rounds 16, 17 and 18
        // read words 1, 6 and 11.
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The old d waits in t because the sum for b still needs the old a. f was computed before
      // the words rotate, so it also uses the old values.
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rol(a + f + K[i] + m[g], R[i]);
      a = t;
    }
    // Adding to the former state, not replacing it, chains this block to those before it.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
  }
  // Collects input until 64 bytes are full. With 60 bytes held and 10 arriving, 4 complete the
  // block and 6 start the next, so callers may split the text anywhere.
  void Add(const uint8_t* p, size_t n) {
    bits += uint64_t(n) * 8;
    while (n > 0) {
      const size_t take = std::min(n, 64 - fill);
      std::memcpy(buf + fill, p, take);
      fill += take;
      p += take;
      n -= take;
      if (fill == 64) {
        Block(buf);
        fill = 0;
      }
    }
  }
  std::string Hex() {
    // The bit count is saved before padding, because Add counts the padding bytes too.
    const uint64_t total = bits;
    const uint8_t one = 0x80;
    // Padding is 0x80 and then zeros up to byte 56, leaving 8 bytes for the length. If fewer
    // remain the zeros run into another block: after 60 bytes of text, 3 zeros end the block and
    // 56 more follow.
    Add(&one, 1);
    const uint8_t zero = 0;
    while (fill != 56) Add(&zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(total >> (8 * i));
    // These 8 bytes fill the block to 64, which makes Add run the last Block before the state is
    // read.
    Add(len, 8);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint32_t w : s)
      for (int i = 0; i < 4; ++i) {
        // State words are written low byte first, as MD5 requires, and each byte with its high
        // digit first.
        const uint8_t byte = uint8_t(w >> (8 * i));
        out += digits[byte >> 4];
        out += digits[byte & 15];
      }
    return out;
  }
};

std::string Md5Hex(const std::string& text) {
  Md5 m;
  m.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return m.Hex();
}

// ---- byte helpers -------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, lowest first: 0x1122 with n=2 becomes 22 11. PutBe gives 11 22.
void PutLe(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutBe(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
// Appends exactly n bytes, so the fields after it keep their offsets. Longer text is cut, shorter
// text is padded with zeros, and text of n bytes or more has no terminator.
void PutText(Bytes& b, const std::string& t, size_t n) {
  for (size_t i = 0; i < n; ++i) b.push_back(i < t.size() ? uint8_t(t[i]) : 0);
}
// Meant for n up to 4; with more, the leading bytes would be shifted out of the 32-bit result.
uint32_t GetBe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
uint32_t GetLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
// Needs six hex fields of at most 255 each. On false, the bytes before an oversized field have
// already been written to mac.
bool ParseMac(const std::string& s, uint8_t* mac) {
  unsigned v[6];
  if (std::sscanf(s.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  for (int i = 0; i < 6; ++i) {
    if (v[i] > 255) return false;
    mac[i] = uint8_t(v[i]);
  }
  return true;
}

// Header: LE flag, LE length, type high, type low.
Bytes Header(uint32_t flag, uint16_t length, uint16_t type) {
  // Produces the 8 bytes that start each datagram: flag 0, length 117 and type 0x015C give 00 00
  // 00 00 75 00 01 5C. The length is whatever the caller passes, not the size of the body it
  // appends later.
  Bytes b;
  PutLe(b, flag, 4);
  PutLe(b, length, 2);
  b.push_back(uint8_t(type >> 8));
  b.push_back(uint8_t(type));
  return b;
}

constexpr uint16_t kSearch = 0x015B, kAnswer = 0x015C, kSet = 0x015D;
constexpr uint16_t kSearchV2 = 0x025B, kAnswerV2 = 0x025C, kOnline = 0x025D;
constexpr uint32_t kGroup = 0xEFEFEF33;  // 239.239.239.51

// Wire sizes and the lengths the library's requests must carry.
size_t RecordWire(int kind) { return kind == 1 ? 251 : kind == 2 ? 312 : 0; }
// These header lengths exceed the bodies really sent. Kind 1 carries 116 + 251 = 367 bytes after
// the header, yet its length field must say 392. Keep the two notions apart when changing a
// record.
uint16_t NominalOf(int kind) { return kind == 1 ? 392 : kind == 2 ? 452 : 1916; }

// ---- devices --------------------------------------------------------------------------------

struct Device {
  uint8_t mac[6] = {};
  std::string user = "admin";
  std::string password = "admin";
  Bytes record;       // 99-byte search record, wire form
  Bytes recordV2;     // 1194 bytes
  Bytes online;       // 1194 bytes
  // Slot 0 stays empty so that a kind from 1 to 3 can be used directly as the index.
  Bytes net[4];       // network records 1..3, wire form
};

// The four texts of every device record: address, mask, gateway, name.
void PutDeviceTexts(Bytes& b, int index) {
  // Four 16-byte fields, 64 bytes together. Only the name depends on the index, so all devices
  // report the same address.
  PutText(b, "10.77.0.2", 16);
  PutText(b, "255.255.255.0", 16);
  PutText(b, "10.77.0.254", 16);
  PutText(b, "device-" + std::to_string(index), 16);
}

// Search record: word0 BE, bytes, MAC, texts, numbers LE, gap, words LE.
Bytes MakeRecord(const Device& d, int index) {
  // The sizes add up to 4 + 3 + 6 + 64 + 10 + 12 = 99 bytes. The MAC starts at offset 7, and the
  // set handling in Handle patches it there, so a change of layout must be made in both places.
  Bytes b;
  PutBe(b, 0x01020300u + uint32_t(index), 4);
  b.push_back(0x11);
  b.push_back(0x12);
  b.push_back(0x13);
  b.insert(b.end(), d.mac, d.mac + 6);
  PutDeviceTexts(b, index);
  PutLe(b, 0x1122, 2);
  PutLe(b, 0x3344, 2);
  PutLe(b, 5556, 2);
  PutLe(b, uint32_t(8000 + index), 2);
  PutLe(b, 0, 2);
  PutLe(b, 0x55667788u, 4);
  PutLe(b, 0x99AABBCCu, 4);
  PutLe(b, uint32_t(index), 4);
  return b;
}

// The V2 and online records share their first 98 wire bytes.
Bytes MakeHeadV2(const Device& d, int index) {
  // 4 + 4 + 6 + 2 + 64 + 10 + 8 = 98 bytes. One more leading byte than in the search record puts
  // the MAC at offset 8 here.
  Bytes b;
  PutBe(b, 0x02030400u + uint32_t(index), 4);
  b.push_back(0x21);
  b.push_back(0x22);
  b.push_back(0x23);
  b.push_back(0x24);
  b.insert(b.end(), d.mac, d.mac + 6);
  b.push_back(0x25);
  b.push_back(0x26);
  PutDeviceTexts(b, index);
  PutLe(b, 0xA1A2, 2);
  PutLe(b, 0xB1B2, 2);
  PutLe(b, 0xC1C2, 2);
  PutLe(b, 0xD1D2, 2);
  PutLe(b, 0, 2);
  PutLe(b, 0x01020304u, 4);
  PutLe(b, 0x05060708u, 4);
  return b;
}

Bytes MakeRecordV2(const Device& d, int index) {
  // After the 98-byte head come 224 bytes of long texts, 12 single bytes, 8, 1 and 64 bytes, the
  // 779-byte filler and two words: 1194 in all.
  Bytes b = MakeHeadV2(d, index);
  for (int i = 0; i < 7; ++i) PutText(b, "long-" + std::to_string(i), 32);
  for (int i = 0; i < 11; ++i) b.push_back(uint8_t(0x70 + i));
  b.push_back(0x7F);
  PutText(b, "short", 8);
  b.push_back('C');
  PutText(b, "sixty-four", 64);
  // Truncated to a byte, the multiples of 7 run through all 256 values before repeating, so a
  // shifted or cut copy shows up in a comparison.
  for (int i = 0; i < 779; ++i) b.push_back(uint8_t(i * 7));
  PutLe(b, 0x0A0B0C0Du, 4);
  PutLe(b, 0x10203040u + uint32_t(index), 4);
  return b;
}

Bytes MakeOnline(const Device& d, int index) {
  // 98 + 64 + 1024 + 8 = 1194 bytes, the same size as the V2 record although the contents after
  // the head differ.
  Bytes b = MakeHeadV2(d, index);
  PutText(b, "online-1", 32);
  PutText(b, "online-2", 32);
  for (int i = 0; i < 1024; ++i) b.push_back(uint8_t(i * 3));
  PutLe(b, 0x0E0F1011u, 4);
  PutLe(b, 0x12131415u, 4);
  return b;
}

Bytes MakeNet(int kind, int index) {
  // Unlike the search records, the numbers here are big-endian. Kinds 1 and 2 must come to the 251
  // and 312 bytes that RecordWire states, since AnswerConfig demands those sizes from a set.
  Bytes b;
  if (kind == 1) {
    PutBe(b, 0x0A0B0C00u + uint32_t(index), 4);
    b.push_back(1);
    b.push_back(2);
    b.push_back(3);
    // Each entry takes 2 + 6 + 48 + 8 = 64 bytes; three of them with 7 bytes before and 52 after
    // give 251.
    for (int e = 0; e < 3; ++e) {
      b.push_back(uint8_t(e));
      b.push_back(uint8_t(0x10 + e));
      for (int i = 0; i < 6; ++i) b.push_back(uint8_t(0x20 + e));
      PutText(b, "10.77.0." + std::to_string(2 + e), 16);
      PutText(b, "255.255.255.0", 16);
      PutText(b, "10.77.0.254", 16);
      PutBe(b, 0x30000000u + uint32_t(e), 4);
      PutBe(b, 0x40000000u + uint32_t(e), 4);
    }
    PutText(b, "dns", 16);
    for (int i = 0; i < 4; ++i) PutBe(b, 0x5000u + uint32_t(i), 2);
    for (int i = 0; i < 4; ++i) PutBe(b, 0x60000000u + uint32_t(i), 4);
    PutBe(b, 0x70000005u, 4);
    b.push_back(0x44);
    b.push_back(0x55);
    PutBe(b, 0x0666, 2);
    PutBe(b, 0x77777777u, 4);
  } else if (kind == 2) {
    PutBe(b, 1, 4);
    PutBe(b, 2, 4);
    PutBe(b, 3, 4);
    PutText(b, "ssid-" + std::to_string(index), 128);
    PutText(b, "key-text", 128);
    PutText(b, "short-18", 18);
    PutBe(b, 0, 2);
    for (int i = 0; i < 6; ++i) PutBe(b, 0x100u + uint32_t(i), 4);
  } else {
    // A list is a 4-byte count, 164 bytes per entry and 12 trailing bytes, here 508.
    // APListWithCount and AnswerConfig calculate with the same three numbers.
    const int n = 3;
    PutBe(b, n, 4);
    for (int e = 0; e < n; ++e) {
      PutText(b, "ap-" + std::to_string(e), 128);
      PutText(b, "mac-" + std::to_string(e), 18);
      PutBe(b, 0, 2);
      for (int i = 0; i < 4; ++i) PutBe(b, 0x200u + uint32_t(e * 4 + i), 4);
    }
    PutBe(b, 0xAAAA0001u, 4);
    PutBe(b, 0xAAAA0002u, 4);
    PutBe(b, 0xAAAA0003u, 4);
  }
  return b;
}

// An access-point answer with n entries built from the device's list.
Bytes APListWithCount(const Bytes& stored, uint32_t n) {
  Bytes b;
  PutBe(b, n, 4);
  // A list too short for a count and its trailing words counts as having no entries, which also
  // keeps the size() - 12 below from wrapping.
  const uint32_t have = stored.size() >= 16 ? GetBe(stored.data(), 4) : 0;
  for (uint32_t e = 0; e < n; ++e) {
    // Copies an entry only if it ends before the 12 trailing bytes. With three stored entries and
    // n=5, entries 0 to 2 are copied, and "extra-3" and "extra-4" are made up.
    if (e < have && 4 + (e + 1) * 164 <= stored.size() - 12) {
      b.insert(b.end(), stored.begin() + 4 + e * 164, stored.begin() + 4 + (e + 1) * 164);
    } else {
      PutText(b, "extra-" + std::to_string(e), 128);
      PutText(b, "", 18);
      PutBe(b, 0, 2);
      for (int i = 0; i < 4; ++i) PutBe(b, e, 4);
    }
  }
  // Needs at least 12 stored bytes. That holds because MakeNet writes 508 and AnswerConfig stores
  // a list only when it has 16 bytes plus its entries.
  b.insert(b.end(), stored.end() - 12, stored.end());
  return b;
}

struct Capture {
  // Both addresses are text with the port; way is "group", "bcast" or "unicast".
  std::string from, to, way;
  Bytes data;
};

struct Pending {
  // The earliest moment to send. The entry holds its own copy of the bytes, while fd still belongs
  // to sockets_ or its opener.
  std::chrono::steady_clock::time_point due;
  int fd;
  sockaddr_in to;
  Bytes data;
};

struct Knobs {
  // apCount and shortBody use -1 for off, because 0 is a real setting: an empty list, or an answer
  // without a body.
  int ignoreMcast = 0, delay = 0, wrongSerial = 0, wrongMac = 0, apCount = -1, shortBody = -1, length0 = 0;
  int unknownType = 0, huge = 0, twice = 0, silent = 0;
  uint32_t result = 0, flag = 0;
  std::string bad = "none";
};

struct Socket {
  int fd;
  // Kept beside the descriptor because the packet information gives the destination address but no
  // port, and because Open looks here for ports already in use.
  uint16_t port;
};

class Role {
 public:
  int Run(int argc, char** argv);

 private:
  bool Open(uint16_t port);
  void Receive(const Socket& s);
  void Handle(const Socket& s, const sockaddr_in& from, uint32_t dst, const Bytes& d);
  void Answer(const Socket& s, const sockaddr_in& from, const Bytes& datagram, bool bad);
  void SendLater(int fd, const sockaddr_in& to, const Bytes& data);
  void Flush();
  bool Control(const std::string& line);
  // Goes to stderr so that stdout carries nothing but READY and the control answers.
  void Log(const std::string& line) { std::fprintf(stderr, "discovery: %s\n", line.c_str()); }
  uint32_t AnswerFlag() const { return knobs_.flag; }
  void AnswerConfig(const Socket& s, const sockaddr_in& from, Device& dev, uint16_t type, const Bytes& d);

  std::vector<Device> devices_;
  std::vector<Socket> sockets_;
  // Grows with each datagram received, refused ones included, until "clear".
  std::vector<Capture> captures_;
  std::deque<Pending> pending_;
  Knobs knobs_;
  // Used for online notices alone; answers leave through the socket that received the request.
  int sendFd_ = -1;
};

bool SameNamespaceAsInit() {
  // Each link names a network namespace, so equal texts mean the same one. readlink adds no
  // terminator; the zeroed arrays and the size minus one supply it.
  char self[128] = {}, init[128] = {};
  const ssize_t a = ::readlink("/proc/self/ns/net", self, sizeof self - 1);
  const ssize_t b = ::readlink("/proc/1/ns/net", init, sizeof init - 1);
  if (a <= 0) return true;      // unknown: refuse
  if (b <= 0) return false;     // process 1 not visible: another namespace
  return std::strcmp(self, init) == 0;
}

bool Role::Open(uint16_t port) {
  // Asking for an open port again succeeds without a second socket, so a port may appear in both
  // --ports and --port.
  for (const Socket& s : sockets_)
    if (s.port == port) return true;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  // Asks for 2 MiB to hold bursts of requests. The kernel may grant less, and the result isn't
  // checked.
  int size = 1 << 21;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Binding to any address lets one socket take group, broadcast and unicast datagrams; bound to
  // the group address it would miss the other two.
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return false;
  }
  ip_mreq m{};
  // Without joining, the kernel would not be asked to deliver the group's traffic, so a failed
  // join fails the whole port.
  m.imr_multiaddr.s_addr = htonl(kGroup);
  m.imr_interface.s_addr = htonl(INADDR_ANY);
  if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
    ::close(fd);
    return false;
  }
  sockets_.push_back({fd, port});
  return true;
}

void Role::SendLater(int fd, const sockaddr_in& to, const Bytes& data) {
  // The due time is fixed here, so a later change of the delay knob leaves queued datagrams alone.
  // Nothing is sent until Flush runs, even with delay 0.
  pending_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(knobs_.delay), fd, to, data});
}

// Walks the whole queue and doesn't stop at the first entry that must wait: after a change of
// delay from 500 to 0, a later entry may be due sooner. Entries due together go out in queue
// order.
void Role::Flush() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->due > now) {
      ++it;
      continue;
    }
    ::sendto(it->fd, it->data.data(), it->data.size(), 0, reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
    // The entry goes whether or not the send worked; nothing is retried.
    it = pending_.erase(it);
  }
}

// An access-point answer, unasked, that claims 2^32-1 entries: ten of them, then 5 bytes
// where the trailing words would be (1773 bytes in all).
Bytes HugeCountAPList() {
  Bytes d = Header(0, 0xFFFF, 0x115D);
  // The 116 bytes before the list, where an ordinary answer has its extension and credentials, are
  // all zero.
  d.resize(8 + 116, 0);
  PutBe(d, 0xFFFFFFFFu, 4);
  d.resize(d.size() + 10 * 164 + 5, 0x41);
  return d;
}

// Sends one answer datagram (with the knobs that change answers), to the requester's
// address on port 5556.
void Role::Answer(const Socket& s, const sockaddr_in& from, const Bytes& datagram, bool search) {
  // Silence affects the answer alone: by now the request has been captured, and a configuration
  // set has already been stored.
  if (knobs_.silent) return;
  sockaddr_in to = from;
  // The reply goes to a fixed port and not to the one the request came from, so a requester must
  // listen there.
  to.sin_port = htons(5556);
  if (knobs_.huge) SendLater(s.fd, to, Bytes(40000, 0x5A));
  if (search && knobs_.bad != "none") {
    // Starts from the unchanged datagram; the knobs for type, length and cutting further down
    // apply to the real answer only. The bad one is queued first, so it arrives ahead of the good
    // one if the network keeps the order.
    Bytes bad = datagram;
    if (knobs_.bad == "flag2") bad[0] = 2;
    if (knobs_.bad == "unknowntype") {
      bad[6] = 0x07;
      bad[7] = 0x77;
    }
    if (knobs_.bad == "huge") bad.resize(40000, 0);
    if (knobs_.bad == "apcount") bad = HugeCountAPList();
    SendLater(s.fd, to, bad);
  }
  Bytes d = datagram;
  if (knobs_.unknownType) {
    // Bytes 6 and 7 hold the type, high byte first, so this reads as 0x0777.
    d[6] = 0x07;
    d[7] = 0x77;
  }
  if (knobs_.length0) {
    d[4] = 0;
    d[5] = 0;
  }
  // Cuts and never lengthens: short 4 leaves 8 + 4 = 12 bytes, while the header keeps its old
  // length value. The test also leaves a body that is already short enough as it is.
  if (knobs_.shortBody >= 0 && d.size() > 8 + size_t(knobs_.shortBody)) d.resize(8 + size_t(knobs_.shortBody));
  SendLater(s.fd, to, d);
  if (knobs_.twice) SendLater(s.fd, to, d);
}

std::string AddrText(uint32_t hostOrder, uint16_t port) {
  // The longest text, four three-digit numbers and a five-digit port, takes 21 characters and a
  // terminator.
  char t[32];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u:%u", hostOrder >> 24, (hostOrder >> 16) & 255, (hostOrder >> 8) & 255,
                hostOrder & 255, port);
  return t;
}

void Role::Receive(const Socket& s) {
  // Takes at most 64 datagrams per call so that a busy socket can't hold up the others or the
  // control input. What remains makes the next poll return at once.
  for (int round = 0; round < 64; ++round) {
    uint8_t buf[65536];
    uint8_t control[256];
    sockaddr_in from{};
    iovec io{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Doesn't block: once the socket is empty the call fails and the loop ends.
    const ssize_t n = ::recvmsg(s.fd, &msg, MSG_DONTWAIT);
    if (n < 0) return;
    // Stays 0 when no packet information arrives, and the datagram then counts as unicast.
    uint32_t dst = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        // This is the destination in the datagram's own header, which tells group from broadcast.
        // The structure is copied out first because the control buffer has no promised alignment.
        dst = ntohl(info.ipi_addr.s_addr);
      }
    }
    Bytes d(buf, buf + n);
    const std::string way = dst == kGroup ? "group" : dst == 0xFFFFFFFFu ? "bcast" : "unicast";
    // Recorded before Handle looks at it, so refused and ignored datagrams show up in the captures
    // as well.
    captures_.push_back({AddrText(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)), AddrText(dst, s.port), way, d});
    Handle(s, from, dst, d);
  }
}

void Role::Handle(const Socket& s, const sockaddr_in& from, uint32_t dst, const Bytes& d) {
  if (d.size() < 8) {
    Log("REFUSE short datagram");
    return;
  }
  const uint32_t flag = GetLe(d.data(), 4);
  const uint16_t length = uint16_t(GetLe(d.data() + 4, 2));
  const uint16_t type = uint16_t(d[6] << 8 | d[7]);
  const bool viaGroup = dst == kGroup;
  // Unicast may carry either flag; group needs 1 and broadcast needs 0. The check comes before
  // ignoremcast, so a wrong flag is logged even while group requests are being ignored.
  if (flag > 1 || (viaGroup && flag != 1) || (dst == 0xFFFFFFFFu && flag != 0)) {
    Log("REFUSE flag " + std::to_string(flag) + " on the wrong path");
    return;
  }
  if (viaGroup && knobs_.ignoreMcast) return;
  if (type == kSearch || type == kSearchV2) {
    if (d.size() != 8 || length != 0) {
      Log("REFUSE search request of " + std::to_string(d.size()) + " bytes");
      return;
    }
    // One search draws a separate answer from each device, in command-line order. The lengths 117
    // and 1264 are fixed header values, not the 99 and 1194 bytes that follow.
    for (Device& dev : devices_) {
      Bytes out = type == kSearch ? Header(AnswerFlag(), 117, kAnswer) : Header(AnswerFlag(), 1264, kAnswerV2);
      const Bytes& rec = type == kSearch ? dev.record : dev.recordV2;
      out.insert(out.end(), rec.begin(), rec.end());
      Answer(s, from, out, true);
    }
    return;
  }
  if (type == kSet) {
    // 113 bytes are the 8-byte header, the 6-byte target MAC and the 99-byte record.
    if (d.size() != 113 || length != 103) {
      Log("REFUSE set datagram of " + std::to_string(d.size()) + " bytes");
      return;
    }
    static const uint8_t all[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (Device& dev : devices_) {
      // An all-FF target addresses every device. A set gets no answer; its effect is visible in
      // later searches and through "record".
      if (std::memcmp(d.data() + 8, dev.mac, 6) == 0 || std::memcmp(d.data() + 8, all, 6) == 0) {
        // The record carries its own MAC; the device keeps its own.
        Bytes rec(d.begin() + 14, d.end());
        std::memcpy(rec.data() + 7, dev.mac, 6);
        // Replaces the plain search record only; the V2 and online records keep what Run built.
        dev.record = rec;
      }
    }
    return;
  }
  const int major = type >> 8;
  const int kind = type & 0xFF;
  // The high byte tells get (0x11) from set (0x12), and the low bytes 0x5B to 0x5D select network
  // records 1 to 3.
  if ((major == 0x11 || major == 0x12) && kind >= 0x5B && kind <= 0x5D) {
    for (Device& dev : devices_) {
      // The size test guards the six MAC bytes behind the header. The first device with that MAC
      // answers, so a duplicate later in the list stays silent.
      if (d.size() >= 14 && std::memcmp(d.data() + 8, dev.mac, 6) == 0) {
        AnswerConfig(s, from, dev, type, d);
        return;
      }
    }
    return;  // another MAC: silent
  }
  Log("REFUSE unknown type " + std::to_string(type));
}

// Checks sizes, then the extension, then the credentials, and builds the answer last. A malformed
// request is logged and left unanswered, while wrong credentials get an answer with a result code.
void Role::AnswerConfig(const Socket& s, const sockaddr_in& from, Device& dev, uint16_t type, const Bytes& d) {
  const bool set = (type >> 8) == 0x12;
  // Turns the low byte into a record number: 0x5B gives 1 and 0x5D gives 3.
  const int kind = (type & 0xFF) - 0x5A;
  const uint16_t length = uint16_t(GetLe(d.data() + 4, 2));
  if (length != NominalOf(kind)) {
    Log("REFUSE length " + std::to_string(length));
    return;
  }
  const uint8_t* body = d.data() + 8;
  const size_t bodySize = d.size() - 8;
  size_t recordSize = RecordWire(kind);
  if (kind == 3) {
    // The count sits at offset 116, so the fixed part of the list must be there before it is read.
    if (bodySize < 116 + 16) {
      Log("REFUSE short access-point request");
      return;
    }
    const uint32_t count = GetBe(body + 116, 4);
    // A get sends an empty list, so its count must be 0; a set may carry up to ten entries.
    if (count > 10 || (!set && count != 0)) {
      Log("REFUSE access-point count " + std::to_string(count));
      return;
    }
    // 4 count bytes, 12 trailing bytes and the entries: a count of 2 gives 344.
    recordSize = 16 + 164 * size_t(count);
  }
  // This exact match is what the fixed offsets below rely on. The 116 bytes are 32 of extension,
  // 32 of user name, 40 of password field and 12 more.
  if (bodySize != 116 + recordSize) {
    Log("REFUSE body of " + std::to_string(bodySize) + " bytes");
    return;
  }
  // Extension: word, value, result and reserved words are zero in requests.
  for (size_t i = 6; i < 32; ++i) {
    // Bytes 0 to 5 are the target MAC, where the loop doesn't start, and 12 to 15 are the serial,
    // which may have any value.
    if ((i < 12 || i >= 16) && body[i] != 0) {
      Log("REFUSE extension byte " + std::to_string(i));
      return;
    }
  }
  const uint32_t serial = GetBe(body + 12, 4);
  // Credentials: user text; 32 lower-case hex digits and 8 zeros, or 40 zeros.
  const uint8_t* auth = body + 32;
  // A name filling all 32 bytes has no terminator, so the search for its end is limited to the
  // field.
  const std::string user(reinterpret_cast<const char*>(auth), strnlen(reinterpret_cast<const char*>(auth), 32));
  const uint8_t* field = auth + 32;
  bool zeros = true;
  for (int i = 0; i < 40; ++i) zeros = zeros && field[i] == 0;
  bool hexOk = true;
  for (int i = 0; i < 32; ++i)
    hexOk = hexOk && ((field[i] >= '0' && field[i] <= '9') || (field[i] >= 'a' && field[i] <= 'f'));
  for (int i = 32; i < 40; ++i) hexOk = hexOk && field[i] == 0;
  if (!zeros && !hexOk) {
    Log("REFUSE password field");
    return;
  }
  // A field of zeros becomes an empty digest, which matches a device whose password is empty; such
  // a device refuses the MD5 of an empty text.
  const std::string digest = zeros ? std::string() : std::string(reinterpret_cast<const char*>(field), 32);
  const std::string expected = dev.password.empty() ? std::string() : Md5Hex(dev.password);
  uint32_t result = knobs_.result;
  // Wrong credentials override the result knob, so a test can't turn them into success.
  if (user != dev.user || digest != expected) result = 5;
  // Only a successful set is stored. With knob result 3 the request is answered but the device
  // keeps its old record.
  if (set && result == 0) {
    dev.net[kind].assign(body + 116, body + 116 + recordSize);
  }
  // Read after the store, so a successful set is answered with the new record and a refused one
  // with the old.
  Bytes rec = dev.net[kind];
  if (kind == 3 && knobs_.apCount >= 0) rec = APListWithCount(rec, uint32_t(knobs_.apCount));
  // The nominal length, or the body's size when that is larger (more than ten entries).
  const size_t bodyBytes = 116 + rec.size();
  Bytes out = Header(AnswerFlag(), uint16_t(std::max<size_t>(NominalOf(kind), bodyBytes)), type);
  Bytes ext;
  uint8_t mac[6];
  std::memcpy(mac, dev.mac, 6);
  // Flips one bit in a copy, so a last byte of 05 goes out as 04 and the device's own MAC stays
  // unchanged.
  if (knobs_.wrongMac) mac[5] ^= 0x01;
  ext.insert(ext.end(), mac, mac + 6);
  PutBe(ext, 0x0707, 2);
  PutBe(ext, 0x01020304u, 4);
  // Flipping the lowest bit is certain to give another serial: 7 is answered as 6.
  PutBe(ext, knobs_.wrongSerial ? serial ^ 1u : serial, 4);
  PutBe(ext, result, 4);
  ext.insert(ext.end(), 12, 0);
  out.insert(out.end(), ext.begin(), ext.end());
  // Together with the 32 bytes of extension these fields restore the 116 bytes before the record.
  // The password field goes back as zeros.
  PutText(out, dev.user, 32);
  PutText(out, "", 40);
  out.insert(out.end(), 12, 0);
  out.insert(out.end(), rec.begin(), rec.end());
  Answer(s, from, out, false);
}

// Runs one control line and returns false for "quit" alone, which ends Run. Bad input gets an ERR
// line and the loop carries on.
bool Role::Control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::map<std::string, std::string> kv;
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    words.push_back(w);
    const size_t eq = w.find('=');
    if (eq != std::string::npos) kv[w.substr(0, eq)] = w.substr(eq + 1);
  }
  auto dev = [&](Device** out) {
    // An absent dev means device 0. Base 0 also accepts hexadecimal, so dev=0x1 is device 1.
    const size_t i = kv.count("dev") ? std::strtoul(kv["dev"].c_str(), nullptr, 0) : 0;
    if (i >= devices_.size()) return false;
    *out = &devices_[i];
    return true;
  };
  if (cmd == "quit") {
    std::printf("OK\n");
    std::fflush(stdout);
    return false;
  }
  if (cmd == "knob" && words.size() == 2) {
    const std::string& n = words[0];
    const std::string& v = words[1];
    // A value that isn't a number becomes 0 here. The "bad" knob takes the word itself and ignores
    // x.
    const long x = std::strtol(v.c_str(), nullptr, 0);
    if (n == "ignoremcast") knobs_.ignoreMcast = int(x);
    else if (n == "delay") knobs_.delay = int(x);
    else if (n == "wrongserial") knobs_.wrongSerial = int(x);
    else if (n == "wrongmac") knobs_.wrongMac = int(x);
    else if (n == "result") knobs_.result = uint32_t(x);
    else if (n == "apcount") knobs_.apCount = int(x);
    else if (n == "short") knobs_.shortBody = int(x);
    else if (n == "flag") knobs_.flag = uint32_t(x);
    else if (n == "length0") knobs_.length0 = int(x);
    else if (n == "unknowntype") knobs_.unknownType = int(x);
    else if (n == "huge") knobs_.huge = int(x);
    else if (n == "twice") knobs_.twice = int(x);
    else if (n == "bad") knobs_.bad = v;
    else if (n == "silent") knobs_.silent = int(x);
    else {
      std::printf("ERR unknown knob\n");
      return true;
    }
    std::printf("OK\n");
  } else if (cmd == "online") {
    // Notices are sent at once through sendFd_ and skip the queue, so delay, silent and the other
    // answer knobs don't touch them.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8889);
    to.sin_addr.s_addr = htonl(0xFFFFFFFFu);
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (kv.count("dev") && std::strtoul(kv["dev"].c_str(), nullptr, 0) != i) continue;
      if (knobs_.bad == "apcount") {
        const Bytes bad = HugeCountAPList();
        ::sendto(sendFd_, bad.data(), bad.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
      Bytes out = Header(0, 1232, kOnline);
      out.insert(out.end(), devices_[i].online.begin(), devices_[i].online.end());
      // An option of this command line, separate from the knob of the same name: bad=short leaves
      // the bare header, and the others change size or type for this notice only.
      const std::string bad = kv.count("bad") ? kv["bad"] : "";
      if (bad == "short") out.resize(8);
      if (bad == "huge") out.resize(40000, 0x5A);
      if (bad == "unknowntype") {
        out[6] = 0x07;
        out[7] = 0x77;
      }
      ::sendto(sendFd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::printf("OK\n");
  } else if (cmd == "captures") {
    for (size_t i = 0; i < captures_.size(); ++i) {
      const Capture& c = captures_[i];
      std::printf("CAP %zu from=%s to=%s way=%s len=%zu hex=%s\n", i, c.from.c_str(), c.to.c_str(), c.way.c_str(),
                  c.data.size(), Hex(c.data.data(), c.data.size()).c_str());
    }
    std::printf("OK count=%zu\n", captures_.size());
  } else if (cmd == "clear") {
    captures_.clear();
    std::printf("OK\n");
  } else if (cmd == "record") {
    Device* d = nullptr;
    if (!dev(&d)) {
      std::printf("ERR no device\n");
    } else {
      std::printf("REC %s\nOK\n", Hex(d->record.data(), d->record.size()).c_str());
    }
  } else if (cmd == "net") {
    Device* d = nullptr;
    const int kind = kv.count("kind") ? std::atoi(kv["kind"].c_str()) : 1;
    if (!dev(&d) || kind < 1 || kind > 3) {
      std::printf("ERR no device or kind\n");
    } else {
      std::printf("NET %s\nOK\n", Hex(d->net[kind].data(), d->net[kind].size()).c_str());
    }
  } else {
    std::printf("ERR unknown command\n");
  }
  // Stdout on a pipe is buffered in full, so without the flush a driver waiting for the answer
  // would hang.
  std::fflush(stdout);
  return true;
}

// Returns 0 after "quit" or the end of stdin, 1 when start-up fails and 2 when the lifetime runs
// out.
int Role::Run(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (SameNamespaceAsInit()) {
    std::fprintf(stderr, "discovery: refused: this is the namespace of process 1; run it under nsenter\n");
    return 1;
  }
  std::vector<uint16_t> ports;
  int lifetime = 300;
  // Starts at 2 because argv[1] is the switch that chose this role.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i past the value it returns; after the last argument it yields an empty string.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--ports") {
      unsigned lo = 0, hi = 0;
      // The limit on the difference allows at most 65 ports in one range.
      if (std::sscanf(next().c_str(), "%u-%u", &lo, &hi) != 2 || lo == 0 || hi > 65535 || lo > hi || hi - lo > 64) {
        std::fprintf(stderr, "discovery: bad --ports\n");
        return 1;
      }
      for (unsigned p = lo; p <= hi; ++p) ports.push_back(uint16_t(p));
    } else if (a == "--port") {
      ports.push_back(uint16_t(std::atoi(next().c_str())));
    } else if (a == "--device") {
      const std::string spec = next();
      Device d;
      if (!ParseMac(spec.substr(0, 17), d.mac)) {
        std::fprintf(stderr, "discovery: bad --device\n");
        return 1;
      }
      // A MAC takes 17 characters. The first colon after it ends the user name and later ones
      // belong to the password; with no second colon the password is empty, not "admin".
      if (spec.size() > 17 && spec[17] == ':') {
        const std::string rest = spec.substr(18);
        const size_t colon = rest.find(':');
        d.user = rest.substr(0, colon);
        d.password = colon == std::string::npos ? "" : rest.substr(colon + 1);
      }
      devices_.push_back(d);
    } else if (a == "--max-lifetime") {
      lifetime = std::atoi(next().c_str());
    } else {
      std::fprintf(stderr, "discovery: unknown argument %s\n", a.c_str());
      return 1;
    }
  }
  // The records are built only now, when each device's MAC and final position in the list are
  // known.
  for (size_t i = 0; i < devices_.size(); ++i) {
    Device& d = devices_[i];
    d.record = MakeRecord(d, int(i));
    d.recordV2 = MakeRecordV2(d, int(i));
    d.online = MakeOnline(d, int(i));
    for (int k = 1; k <= 3; ++k) d.net[k] = MakeNet(k, int(i));
  }
  if (!Open(5555)) {
    std::fprintf(stderr, "discovery: port 5555: %s\n", std::strerror(errno));
    return 1;
  }
  for (uint16_t p : ports) {
    if (!Open(p)) {
      std::fprintf(stderr, "discovery: port %u: %s\n", p, std::strerror(errno));
      return 1;
    }
  }
  sendFd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  ::setsockopt(sendFd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // Printed after every socket is open, so a driver that waits for it can send without losing
  // requests.
  std::printf("READY\n");
  std::fflush(stdout);

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  std::string input;
  for (;;) {
    if (std::chrono::steady_clock::now() >= end) return 2;
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (const Socket& s : sockets_) fds.push_back({s.fd, POLLIN, 0});
    // Waking at least every 200 ms lets the lifetime check run without traffic; a pending datagram
    // shortens the wait.
    int timeout = 200;
    for (const Pending& p : pending_) {
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(p.due - std::chrono::steady_clock::now());
      // An overdue entry gives a negative wait, which poll would take as no timeout at all, so it
      // is raised to 0.
      timeout = int(std::max<int64_t>(0, std::min<int64_t>(timeout, wait.count())));
    }
    ::poll(fds.data(), fds.size(), timeout);
    // Entry 0 is stdin, so socket i - 1 belongs to entry i. The pairing holds because sockets_
    // doesn't change once the loop runs.
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents & POLLIN) Receive(sockets_[i - 1]);
    // Follows the receiving, so answers without delay leave in the same pass.
    Flush();
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      // The end of stdin stops the process, so it doesn't outlive a driver that closes the pipe.
      if (n <= 0) return 0;
      input.append(buf, size_t(n));
      // One read may bring several lines or part of one. Complete lines are run in order, and the
      // rest waits in input for the next read.
      for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
        const std::string line = input.substr(0, nl);
        input.erase(0, nl + 1);
        if (!Control(line)) return 0;
      }
    }
  }
}

}  // namespace

int RunDiscoveryRole(int argc, char** argv) {
  Role role;
  return role.Run(argc, argv);
}

}  // namespace kst_emu_discovery
