# The diagnostic console: its frame and loopback endpoint, the interfaces, and the
# client end with the shared-memory channel.
target_sources(kestrion_obj PRIVATE
  client/src/src/messageserver.cpp
  client/src/src/commandrpcserverinterface.cpp
  client/src/src/messageclient.cpp
)
kst_test(test_console_transport SOURCES tests/console/test_console_transport.cpp)
kst_test(test_console_dispatch SOURCES tests/console/test_console_dispatch.cpp)
if(KST_TESTS)
  kst_test(test_console_e2e SOURCES tests/console/test_console_e2e.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
kst_test(test_console_client SOURCES tests/console/test_console_client.cpp)
# The developer's console tool, on the client end of the console.
add_executable(kestrion-console tools/kestrion_console.cpp)
target_link_libraries(kestrion-console PRIVATE kestrion_static)
set_target_properties(kestrion-console PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(KST_TESTS)
  kst_test(test_console_tool SOURCES tests/console/test_console_tool.cpp DEPENDS kestrion-console)
endif()
kst_fuzz(fuzz_console SOURCES fuzz/fuzz_console.cpp)
kst_bench(bench_console SOURCES bench/bench_console.cpp)
kst_test(test_console_start SOURCES tests/console/test_console_start.cpp)
if(KST_TESTS)
  kst_test(test_console_slow SOURCES tests/console/test_console_slow.cpp LABELS slow TIMEOUT 120
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
