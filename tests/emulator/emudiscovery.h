// The discovery role of the emulated device (kestrion-emulator --discovery): UDP devices
// that answer searches, take device records and serve network settings. See
// emudiscovery.cpp for its command line and control lines.
#ifndef KST_EMULATOR_EMUDISCOVERY_H
#define KST_EMULATOR_EMUDISCOVERY_H

namespace kst_emu_discovery {

// argv[1] is "--discovery"; the exit status of the role.
int RunDiscoveryRole(int argc, char** argv);

}  // namespace kst_emu_discovery

#endif
