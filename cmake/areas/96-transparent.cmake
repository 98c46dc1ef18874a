# Transparent data: its packets and exports, the emulated device's answer and the tests.
target_sources(kestrion_obj PRIVATE client/src/src/kestrionconfigtransparent.cpp)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudevicetransparent.cpp)

if(KST_TESTS)
  kst_test(test_transparent_data SOURCES tests/transparent/test_transparent_data.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
