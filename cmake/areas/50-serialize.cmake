# XML archive, attribute fields, arrays, field dispatch, the XML binary buffer and
# the nested records shared by command packets.
target_sources(kestrion_obj PRIVATE
  client/src/src/serializexml.cpp
  client/src/src/serializexmlbinarybuffer.cpp
  client/src/src/commonpacket.cpp
  client/src/src/cfginfopacket.cpp
  client/src/src/cfginfopacketschedule.cpp
  client/src/src/cfginfopacketnetwork.cpp
  client/src/src/cfginfopacketpicture.cpp
  client/src/src/cfginfopacketencoding.cpp
  client/src/src/cfginfopacketptz.cpp
)

kst_test(test_xml_archive SOURCES tests/serialize/test_xml_archive.cpp)
kst_test(test_xml_attribute SOURCES tests/serialize/test_xml_attribute.cpp)
kst_test(test_xml_codec SOURCES tests/serialize/test_xml_codec.cpp)
kst_test(test_xml_array SOURCES tests/serialize/test_xml_array.cpp)
kst_test(test_xml_binarybuffer SOURCES tests/serialize/test_xml_binarybuffer.cpp)
kst_test(test_xml_records SOURCES tests/serialize/test_xml_records.cpp)

kst_fuzz(fuzz_xml_decode SOURCES fuzz/fuzz_xml_decode.cpp)
if(TARGET fuzz_xml_decode)
  target_include_directories(fuzz_xml_decode PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
kst_bench(bench_xml SOURCES bench/bench_xml.cpp)

# Configuration records of the first half.
kst_test(test_cfg_golden SOURCES tests/cfgrecords/test_cfg_golden.cpp)
kst_test_locales(test_cfg_golden)
kst_test(test_cfg_table SOURCES tests/cfgrecords/test_cfg_table.cpp)
kst_test(test_cfg_shapes SOURCES tests/cfgrecords/test_cfg_shapes.cpp)
kst_test(test_cfg_families SOURCES tests/cfgrecords/test_cfg_families.cpp)
kst_fuzz(fuzz_config_records SOURCES fuzz/fuzz_config_records.cpp)
if(TARGET fuzz_config_records)
  target_include_directories(fuzz_config_records PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
kst_bench(bench_cfg_records SOURCES bench/bench_cfg_records.cpp)
