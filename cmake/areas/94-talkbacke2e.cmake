# Talk-back end to end: the exports against the emulated device's own talk-backs.
if(KST_TESTS)
  kst_test(test_talkbacke2e_requests SOURCES tests/talkbacke2e/test_talkback_requests.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_talkbacke2e_audio SOURCES tests/talkbacke2e/test_talkback_audio.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_talkbacke2e_recovery SOURCES tests/talkbacke2e/test_talkback_recovery.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
