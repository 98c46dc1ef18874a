# The diagnostic console: its frame and loopback endpoint, the interfaces, and the
# client end with the shared-memory channel.
target_sources(kestrion_obj PRIVATE
  client/src/src/messageserver.cpp
  client/src/src/commandrpcserverinterface.cpp
)
kst_test(test_console_transport SOURCES tests/console/test_console_transport.cpp)
