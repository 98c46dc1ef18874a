# Playback end to end: the exports against the emulated device's own playbacks.
if(KST_TESTS)
  kst_test(test_playbacke2e_create SOURCES tests/playbacke2e/test_playback_create.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_playbacke2e_control SOURCES tests/playbacke2e/test_playback_control.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_playbacke2e_sync SOURCES tests/playbacke2e/test_playback_sync.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_playbacke2e_logout SOURCES tests/playbacke2e/test_playback_logout.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_playbacke2e_seekbusy SOURCES tests/playbacke2e/test_playback_seekbusy.cpp
           LABELS slow TIMEOUT 90 LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
