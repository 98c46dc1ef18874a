# Live stream throughput and a many-stream load run against the emulated device,
# beside plain recv loops on the same device's streams.
if(KST_BENCH AND NOT KST_TESTS)
  # The tests build the device's client library themselves; a benchmark-only build
  # makes the same one here.
  add_library(kestrion_emulator_client STATIC tests/emulator/emulatorclient.cpp tests/emulator/emudes.cpp)
  target_include_directories(kestrion_emulator_client PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(kestrion_emulator_client PRIVATE
    "KST_EMULATOR_PATH=\"$<TARGET_FILE:kestrion-emulator>\"")
  target_link_libraries(kestrion_emulator_client PUBLIC Threads::Threads)
  target_compile_definitions(kestrion_emulator_client PUBLIC KESTRION_LOGIN_CONSTANT=${KESTRION_LOGIN_CONSTANT})
  add_dependencies(kestrion_emulator_client kestrion-emulator)
endif()
kst_bench(bench_live SOURCES bench/bench_live.cpp LIBS kestrion_emulator_client)
if(TARGET bench_live)
  add_dependencies(bench_live kestrion-emulator)
endif()
