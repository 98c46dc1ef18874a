# Live stream throughput and a many-stream load run against the emulated device,
# beside plain recv loops on the same device's streams (the device's client library
# comes from the emulator's area).
kst_bench(bench_live SOURCES bench/bench_live.cpp LIBS kestrion_emulator_client)
if(TARGET bench_live)
  add_dependencies(bench_live kestrion-emulator)
endif()
