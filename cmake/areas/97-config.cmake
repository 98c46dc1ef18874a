# Configuration get and set: the configuration packets, the translation frame and its
# areas, the six exports, the emulated device's configuration store and the tests.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfgpacketdefine.cpp
  client/src/src/cfginfotranslation.cpp
  client/src/src/cfginfotranslationareas.cpp
  client/src/src/cfginfotranslationnetwork.cpp
  client/src/src/kestrionconfig.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudeviceconfig.cpp)

kst_test(test_config_translation SOURCES tests/config/test_config_translation.cpp)
if(KST_TESTS)
  kst_test(test_config_exports SOURCES tests/config/test_config_exports.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_config_sweep SOURCES tests/config/test_config_sweep.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
