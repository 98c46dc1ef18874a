# The translation of the platform access and stream push area, the emulated device's
# fixtures of it, and the tests of the decoder and platform host forms.
target_sources(kestrion_obj PRIVATE client/src/src/cfginfotranslationplatform.cpp)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudeviceconfigplatform.cpp)

kst_test(test_cfg_decoder_host SOURCES tests/cfgplatform/test_cfg_decoder_host.cpp)
kst_test(test_cfg_platform_host SOURCES tests/cfgplatform/test_cfg_platform_host.cpp)
if(KST_TESTS)
  kst_test(test_cfg_platform_exports SOURCES tests/cfgplatform/test_cfg_platform_exports.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
