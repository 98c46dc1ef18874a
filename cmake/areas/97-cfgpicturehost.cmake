# The picture area of the configuration translation (get 105, set 106), its emulated
# device fixtures and its tests.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfginfotranslationpicture.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudeviceconfigpicture.cpp)

if(KST_TESTS)
  kst_test(test_cfg_picture_e2e SOURCES tests/cfgpicturehost/test_cfg_picture_e2e.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

# Get and set of the 32-channel picture through the exports beside a raw socket and
# TinyXML, and the peak heap of a get.
kst_bench(bench_cfg_picture_host SOURCES bench/bench_cfg_picture_host.cpp LIBS kestrion_emulator_client)
if(TARGET bench_cfg_picture_host)
  add_dependencies(bench_cfg_picture_host kestrion-emulator)
endif()
