# The display area of the configuration translation: source devices and display
# outputs; its tests and those of the read-only fixtures and write-only rows,
# through the emulated device.
target_sources(kestrion_obj PRIVATE client/src/src/cfginfotranslationdisplay.cpp)
if(KST_TESTS)
  kst_test(test_cfg_display SOURCES tests/cfgdisplay/test_cfg_display.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_cfg_readonly SOURCES tests/cfgdisplay/test_cfg_readonly.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

# Gets of the largest read-only documents beside a raw socket and TinyXML's parse.
kst_bench(bench_cfg_fixtures SOURCES bench/bench_cfg_fixtures.cpp LIBS kestrion_emulator_client)
if(TARGET bench_cfg_fixtures)
  add_dependencies(bench_cfg_fixtures kestrion-emulator)
endif()
