# Races between the streams' own threads and the host's threads.
if(KST_TESTS)
  kst_test(test_races_streams SOURCES tests/races/test_stream_races.cpp
           tests/media/mediapeer.cpp LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
