# Transparent data: its packets and exports, the emulated device's answer and the tests.
target_sources(kestrion_obj PRIVATE client/src/src/kestrionconfigtransparent.cpp)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudevicetransparent.cpp)

if(KST_TESTS)
  kst_test(test_transparent_data SOURCES tests/transparent/test_transparent_data.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

# A 64 KiB echo through the exports beside a raw loop of the same documents.
kst_bench(bench_transparent SOURCES bench/bench_transparent.cpp LIBS kestrion_emulator_client)
if(TARGET bench_transparent)
  add_dependencies(bench_transparent kestrion-emulator)
endif()
