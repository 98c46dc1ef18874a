# Byte buffer, ring buffer, MD5 / Base64, triple-DES, disk file and INI text.
target_sources(kestrion_obj PRIVATE
  client/src/src/buffer.cpp
  client/src/src/codecmd5.cpp
  client/src/src/codecbase64.cpp
  client/src/src/file.cpp
  client/src/src/configini.cpp
  client/src/src/annulusbuffer.cpp
  client/src/src/tripledes.cpp
)

kst_test(test_buffer SOURCES tests/kit/test_buffer.cpp)
kst_test(test_codecs SOURCES tests/kit/test_codecs.cpp)
kst_test(test_file_ini SOURCES tests/kit/test_file_ini.cpp)
kst_test(test_tripledes SOURCES tests/kit/test_tripledes.cpp tests/kit/desreference.cpp)
kst_test(test_annulusbuffer SOURCES tests/kit/test_annulusbuffer.cpp)
kst_bench(bench_codecs SOURCES bench/bench_codecs.cpp)
