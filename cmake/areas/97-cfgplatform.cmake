# The tests of the decoder host forms.
kst_test(test_cfg_decoder_host SOURCES tests/cfgplatform/test_cfg_decoder_host.cpp)
if(KST_TESTS)
  kst_test(test_cfg_platform_exports SOURCES tests/cfgplatform/test_cfg_platform_exports.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
