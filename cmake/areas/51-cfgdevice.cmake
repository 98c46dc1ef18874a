# Configuration records of the device, storage, alarm and platform areas, and
# the host forms of the device area.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfginfopacketdevice.cpp
  client/src/src/cfginfopacketstorage.cpp
  client/src/src/cfginfopacketalarm.cpp
  client/src/src/cfginfopacketplatform.cpp
  client/src/src/cfginfotranslationdevice.cpp
)

kst_test(test_cfgdevice_shapes SOURCES tests/cfgdevice/test_cfgdevice_shapes.cpp)
kst_test(test_cfgdevice_records SOURCES tests/cfgdevice/test_cfgdevice_records.cpp)
kst_test(test_cfgdevice_hostforms SOURCES tests/cfgdevice/test_cfgdevice_hostforms.cpp)
kst_bench(bench_cfgdevice SOURCES bench/bench_cfgdevice.cpp)
if(KST_TESTS)
  kst_test(test_cfgdevice_exports SOURCES tests/cfgdevice/test_cfgdevice_exports.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
