# Live streams against the emulated device's own streams: order, data flow, slow callbacks
# and silence.
if(KST_TESTS)
  kst_test(test_livetests_order SOURCES tests/livemgr/test_stream_order.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_livetests_silence SOURCES tests/livemgr/test_stream_silence.cpp
           LABELS slow TIMEOUT 120 LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
