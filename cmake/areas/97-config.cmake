# Configuration get and set: the configuration packets, the translation frame and its
# areas, the six exports, the emulated device's configuration store and the tests.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfgpacketdefine.cpp
  client/src/src/cfginfotranslation.cpp
  client/src/src/cfginfotranslationareas.cpp
  client/src/src/cfginfotranslationnetwork.cpp
  client/src/src/kestrionconfig.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudeviceconfig.cpp tests/emulator/emudeviceconfigfixtures.cpp)

kst_test(test_config_translation SOURCES tests/config/test_config_translation.cpp)
# Its own binary: it replaces the global allocation functions to refuse one record's.
kst_test(test_config_nomemory SOURCES tests/config/test_config_nomemory.cpp)
if(KST_TESTS)
  kst_test(test_config_exports SOURCES tests/config/test_config_exports.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_config_sweep SOURCES tests/config/test_config_sweep.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  # The sweep again with a host locale that writes numbers with a decimal comma.
  kst_test_locales(test_config_sweep)
endif()

# Any document as a get reply of any id and selector.
kst_fuzz(fuzz_config_reply SOURCES fuzz/fuzz_config_reply.cpp)
if(TARGET fuzz_config_reply)
  target_include_directories(fuzz_config_reply PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()

# Get and set through the exports beside a raw socket and TinyXML, the translation's
# copies, the allocations of a get.
kst_bench(bench_config SOURCES bench/bench_config.cpp LIBS kestrion_emulator_client)
if(TARGET bench_config)
  add_dependencies(bench_config kestrion-emulator)
endif()

# The translation's copy of every row beside TinyXML's parse of its document, and the
# peak heap of a get of the largest row.
kst_bench(bench_cfg_copy SOURCES bench/bench_cfg_copy.cpp LIBS kestrion_emulator_client)
if(TARGET bench_cfg_copy)
  add_dependencies(bench_cfg_copy kestrion-emulator)
endif()
