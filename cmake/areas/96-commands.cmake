# The remote commands: their packets, the exports, the emulated device's commands
# role and the tests against it.
target_sources(kestrion_obj PRIVATE
  client/src/src/remotecommandpacketdefine.cpp
  client/src/src/kestrioncommand.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudevicecommands.cpp)

kst_test(test_commands_packets SOURCES tests/commands/test_command_packets.cpp)
if(KST_TESTS)
  kst_test(test_emulator_commands SOURCES tests/emulator/test_emulator_commands.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_commands_documents SOURCES tests/commands/test_command_documents.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_commands_outcomes SOURCES tests/commands/test_command_outcomes.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_commands_functions SOURCES tests/commands/test_command_functions.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_commands_values SOURCES tests/commands/test_command_values.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_commands_concurrency SOURCES tests/commands/test_command_concurrency.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_commands_busy SOURCES tests/commands/test_command_busy.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator LABELS slow TIMEOUT 120)
endif()

# Remote commands per second on one login beside a raw loop of the same bytes. The
# device's client library comes from the emulator's area or from 89-livebench.cmake.
kst_bench(bench_remotecommand SOURCES bench/bench_remotecommand.cpp LIBS kestrion_emulator_client)
if(TARGET bench_remotecommand)
  add_dependencies(bench_remotecommand kestrion-emulator)
endif()
