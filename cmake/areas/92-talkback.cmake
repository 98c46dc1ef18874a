# The talk-back stream: its command packets, the stream and its sender thread, the
# per-client pool, the operations behind the exports and the recovery.
target_sources(kestrion_obj PRIVATE
  client/src/src/voicestreampacketdefine.cpp
  client/src/src/voicestreamsender.cpp
  client/src/src/voicestream.cpp
  client/src/src/voicestreammanager.cpp
  client/src/src/voicestreamoperation.cpp
  client/src/src/voicestreamrecover.cpp
)

kst_test(test_talkback_packets SOURCES tests/talkback/test_voicepackets.cpp)
kst_test(test_talkback_sender SOURCES tests/talkback/test_voicesender.cpp tests/media/mediapeer.cpp)
kst_test(test_talkback_stream SOURCES tests/talkback/test_voicestream.cpp tests/media/mediapeer.cpp)
kst_test(test_talkback_manager SOURCES tests/talkback/test_voicemanager.cpp tests/media/mediapeer.cpp)
