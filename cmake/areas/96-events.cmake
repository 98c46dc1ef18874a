# Events: subscription by mask, the device's notices, the extended event channel and
# the exports.
target_sources(kestrion_obj PRIVATE
  client/src/src/eventpacketdefine.cpp
  client/src/src/eventnotice.cpp
  client/src/src/kestrionevent.cpp
)

if(KST_TESTS)
  kst_test(test_events_plain SOURCES tests/events/test_events_plain.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_events_extended SOURCES tests/events/test_events_extended.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_events_playback SOURCES tests/events/test_events_playback.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_events_recovery SOURCES tests/events/test_events_recovery.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator LABELS slow TIMEOUT 120)
endif()

# Events into a counting callback beside raw loops on the same device's bytes.
kst_bench(bench_events SOURCES bench/bench_events.cpp LIBS kestrion_emulator_client)
if(TARGET bench_events)
  add_dependencies(bench_events kestrion-emulator)
endif()
