# The client core: the client, the client manager, the login and logout with their
# shared protocol values, the heartbeat answer and the recovery of a lost client.
target_sources(kestrion_obj PRIVATE
  client/src/src/loginprotocol.cpp
  client/src/src/user.cpp
  client/src/src/client.cpp
  client/src/src/clientmanager.cpp
)

kst_test(test_client_login_protocol SOURCES tests/client/test_login_protocol.cpp)
kst_test(test_client_events SOURCES tests/client/test_client_events.cpp)
kst_test(test_client_manager SOURCES tests/client/test_client_manager.cpp)
kst_test(test_client_pool SOURCES tests/client/test_client_pool.cpp)
if(KST_TESTS)
  kst_test(test_client_login SOURCES tests/client/test_login_exports.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
if(KST_TESTS)
  kst_test(test_client_recovery SOURCES tests/client/test_client_recovery.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_client_silence SOURCES tests/client/test_client_silence.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator LABELS slow TIMEOUT 180)
  kst_test(test_client_capacity SOURCES tests/client/test_client_capacity.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 180)
  kst_test(test_client_memory SOURCES tests/client/test_client_memory.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 180)
endif()

# What logins cost in memory (the emulated device's client library comes from the
# emulator's area or from 89-livebench.cmake).
kst_bench(bench_memory SOURCES bench/bench_memory.cpp LIBS kestrion_emulator_client)
if(TARGET bench_memory)
  add_dependencies(bench_memory kestrion-emulator)
endif()
