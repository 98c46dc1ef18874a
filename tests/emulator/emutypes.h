// The command packet types the emulated device knows: type id, element name,
// which way the packet travels, its partner (the reply a request gets, or the
// answer a device request or notice gets) and, where known, its attributes in
// document order.
#ifndef KST_EMULATOR_EMUTYPES_H
#define KST_EMULATOR_EMUTYPES_H

#include <cstdint>

namespace kst_emu {

// Seen from the library: kRequestOut is sent by the library and answered by
// the device; kReplyIn is the device's answer; kNoticeIn and kRequestIn are
// sent by the device unasked; kReplyOut is the library's answer to those.
enum class Direction { kRequestOut, kReplyIn, kNoticeIn, kRequestIn, kReplyOut };

struct PacketType {
  uint32_t id;
  const char* element;
  Direction direction;
  uint32_t partner;    // reply id of a request (out or in); 0 for replies
  const char* attrs;   // space-separated names in order; "" none; nullptr not known yet
};

// The entry of `id`, or nullptr.
const PacketType* FindType(uint32_t id);

// Whether the library sends packets of this direction to a device.
inline bool SentByLibrary(Direction d) { return d == Direction::kRequestOut || d == Direction::kReplyOut; }

}  // namespace kst_emu

#endif
