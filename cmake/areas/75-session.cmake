# The command engine: document render, command session, client and server.
target_sources(kestrion_obj PRIVATE
  client/src/src/packetrender.cpp
  client/src/src/commandsession.cpp
  client/src/src/commandclient.cpp
  client/src/src/commandserver.cpp
)

kst_test(test_packet_render SOURCES tests/session/test_packet_render.cpp)
if(KST_TESTS)
  kst_test(test_command_client SOURCES tests/session/test_command_client.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
kst_test(test_command_server SOURCES tests/session/test_command_server.cpp)
kst_fuzz(fuzz_command_session SOURCES fuzz/fuzz_command_session.cpp)
kst_bench(bench_command SOURCES bench/bench_command.cpp LIBS kestrion_emulator_client)
kst_test(test_command_session SOURCES tests/session/test_command_session.cpp)
