// The read-only configuration the emulated device answers from fixtures: the
// capability tables of the encoding, the date range of the recordings and the
// monitor resolution capabilities, each filled in every item.
#ifndef KST_EMULATOR_EMUDEVICECONFIGFIXTURES_H
#define KST_EMULATOR_EMUDEVICECONFIGFIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "emuwire.h"

namespace kst_emu {

struct ConfigFixture {
  uint32_t getId;
  uint32_t selector;
  std::vector<Element> records;
  std::string configLen;
};

// The fixture of a "config fixture NAME" line (NAME "107/0x8", "109/0x4", ...);
// false for a name it does not know.
bool ReadOnlyConfigFixture(const std::string& name, ConfigFixture* out);

// The names ReadOnlyConfigFixture knows, "|" between them.
std::string ReadOnlyConfigFixtureNames();

}  // namespace kst_emu

#endif
