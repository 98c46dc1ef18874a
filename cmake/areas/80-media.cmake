# The media channel: media session, media client and its pool, the depicts and their
# factories, and the table of stream, query and transfer handles.
target_sources(kestrion_obj PRIVATE
  client/src/src/mediadepictdefine.cpp
  client/src/src/mediapacketproxy.cpp
  client/src/src/mediasession.cpp
  client/src/src/mediaclient.cpp
  client/src/src/mediaclientmanager.cpp
  client/src/src/mediaresourcemanager.cpp
)

set(KST_MEDIA_PEER tests/media/mediapeer.cpp)
kst_test(test_media_session SOURCES tests/media/test_media_session.cpp ${KST_MEDIA_PEER})
kst_test(test_media_proxy SOURCES tests/media/test_media_proxy.cpp ${KST_MEDIA_PEER})
kst_test(test_media_resource SOURCES tests/media/test_media_resource.cpp ${KST_MEDIA_PEER})
kst_test(test_media_client_manager SOURCES tests/media/test_media_client_manager.cpp ${KST_MEDIA_PEER})
kst_test(test_media_client SOURCES tests/media/test_media_client.cpp ${KST_MEDIA_PEER})
kst_test(test_media_readahead SOURCES tests/media/test_media_readahead.cpp ${KST_MEDIA_PEER})
kst_fuzz(fuzz_media_session SOURCES fuzz/fuzz_media_session.cpp)
