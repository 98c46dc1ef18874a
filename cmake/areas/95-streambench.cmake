# Playback and talk-back throughput and latency against the emulated device, beside raw
# loops on the same device's media connections. The device's client library comes from
# the emulator's area.
kst_bench(bench_playback SOURCES bench/bench_playback.cpp LIBS kestrion_emulator_client)
if(TARGET bench_playback)
  add_dependencies(bench_playback kestrion-emulator)
endif()
kst_bench(bench_talkback SOURCES bench/bench_talkback.cpp LIBS kestrion_emulator_client)
if(TARGET bench_talkback)
  add_dependencies(bench_talkback kestrion-emulator)
endif()
