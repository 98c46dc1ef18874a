# The live and remote-desktop stream pools, their operation layers, recovery and exports.
target_sources(kestrion_obj PRIVATE
  client/src/src/realstreammanager.cpp
  client/src/src/realstreamoperation.cpp
  client/src/src/realstreamrecover.cpp
  client/src/src/remotedesktoprealstreammanager.cpp
  client/src/src/remotedesktopoperation.cpp
  client/src/src/remotedesktoprealstreamrecover.cpp
  client/src/src/streamjob.cpp
)

if(KST_TESTS)
  kst_test(test_livemgr_exports SOURCES tests/livemgr/test_live_exports.cpp
           tests/media/mediapeer.cpp LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_livemgr_callbacks SOURCES tests/livemgr/test_stream_callbacks.cpp
           tests/media/mediapeer.cpp LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_livemgr_recovery SOURCES tests/livemgr/test_stream_recovery.cpp
           tests/media/mediapeer.cpp LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_livemgr_desktop SOURCES tests/livemgr/test_desktop_exports.cpp
           tests/media/mediapeer.cpp LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
kst_test(test_livemgr_pools SOURCES tests/livemgr/test_stream_pools.cpp)
