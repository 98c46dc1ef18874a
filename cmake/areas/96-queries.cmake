# The record searches (recordings, device log, files): their objects and pools, the
# exports, the emulated device's searches role and the tests against it.
target_sources(kestrion_obj PRIVATE
  client/src/src/historyquery.cpp
  client/src/src/logquery.cpp
  client/src/src/filequery.cpp
  client/src/src/recordsetfile.cpp
  client/src/src/kestrionquery.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudevicequeries.cpp)

if(KST_TESTS)
  kst_test(test_query_records SOURCES tests/queries/test_query_records.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_query_pools SOURCES tests/queries/test_query_pools.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_query_recordset SOURCES tests/queries/test_query_recordset.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_query_busy SOURCES tests/queries/test_query_busy.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_query_busy_slow SOURCES tests/queries/test_query_busy_slow.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator LABELS slow TIMEOUT 200)
endif()

# The record-set file reader against hostile files.
kst_fuzz(fuzz_record_set SOURCES fuzz/fuzz_record_set.cpp)

# A 500-record search through the exports beside a raw loop of the same exchanges. The
# device's client library comes from the emulator's area or from 89-livebench.cmake.
kst_bench(bench_query SOURCES bench/bench_query.cpp LIBS kestrion_emulator_client)
if(TARGET bench_query)
  add_dependencies(bench_query kestrion-emulator)
endif()
