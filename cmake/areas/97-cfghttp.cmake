# A device's configuration and capability pages over HTTP, read without a login.
target_sources(kestrion_obj PRIVATE client/src/src/kestrionconfighttp.cpp)
if(KST_TESTS)
  kst_test(test_cfg_http SOURCES tests/cfghttp/test_cfg_http.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_cfg_http_slow SOURCES tests/cfghttp/test_cfg_http_slow.cpp LABELS slow TIMEOUT 120
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
kst_fuzz(fuzz_http_pages SOURCES fuzz/fuzz_http_pages.cpp)
