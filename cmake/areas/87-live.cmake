# The live and remote-desktop streams: their command packets, the stream keep-alive,
# the media connection both share, the live stream and the remote-desktop stream.
target_sources(kestrion_obj PRIVATE
  client/src/src/streampacketdefine.cpp
  client/src/src/streambase.cpp
  client/src/src/realstream.cpp
  client/src/src/remotedesktoprealstream.cpp
)

set(KST_LIVE_PEER tests/media/mediapeer.cpp)
kst_test(test_live_keepalive SOURCES tests/live/test_keepalive.cpp ${KST_LIVE_PEER})
kst_test(test_live_realstream SOURCES tests/live/test_realstream.cpp ${KST_LIVE_PEER})
kst_test(test_live_remotedesktop SOURCES tests/live/test_remotedesktop.cpp ${KST_LIVE_PEER})
