// The emulated device's read-only platform parts (get 135 with selectors 0x1, 0x2
// and 0x8): what a device answers for its NAT state, its audio parameters and its
// identity at the platform. A device takes no write of them.
#include "emudeviceparts.h"

namespace kst_emu {

bool PlatformConfigFixture(const std::string& name, uint32_t* id, uint32_t* selector, std::vector<Element>* records,
                           std::string* configLen) {
  Element e;
  if (name == "135/0x1") {
    *selector = 0x1;
    e.name = "NATStatus";
    e.attrs = {{"NAT", "3"}};
    *configLen = "8";
  } else if (name == "135/0x2") {
    *selector = 0x2;
    e.name = "VoiceParam";
    e.attrs = {{"AudioEncoder", "G.711 A-law"}, {"Channel", "1"}, {"BitsPerSample", "16"}, {"SamplesPerSec", "8000"}};
    *configLen = "48";
  } else if (name == "135/0x8") {
    *selector = 0x8;
    e.name = "DeviceID";
    e.attrs = {{"DeviceID", "KX-0031-7F2A-99C4-0001-ABCDEF01"}};
    *configLen = "36";
  } else {
    return false;
  }
  *id = 135;
  records->assign(1, e);
  return true;
}

}  // namespace kst_emu
