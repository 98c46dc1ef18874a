# Playback: the playback stream, its pool in every client and the loss notice that the
# destroyer raises when a playback's media connection is lost.
target_sources(kestrion_obj PRIVATE
  client/src/src/historystream.cpp
  client/src/src/historystreammanager.cpp
  client/src/src/historystreamdestroy.cpp
)

kst_test(test_playback_packets SOURCES tests/playback/test_playback_packets.cpp)
set(KST_PLAYBACK_PEER tests/playback/playbackfixture.cpp tests/media/mediapeer.cpp)
kst_test(test_playback_stream SOURCES tests/playback/test_historystream.cpp ${KST_PLAYBACK_PEER})
kst_test(test_playback_manager SOURCES tests/playback/test_historystreammanager.cpp ${KST_PLAYBACK_PEER})
