# Races between the streams' own threads and the host's threads.
if(KST_TESTS)
  kst_test(test_races_streams SOURCES tests/races/test_stream_races.cpp
           tests/media/mediapeer.cpp LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

# A host written to the documented callback signatures compiles against the header as C
# with every warning an error.
if(KST_TESTS)
  add_library(races_callback_types OBJECT tests/races/callback_types.c)
  target_include_directories(races_callback_types PRIVATE ${CMAKE_SOURCE_DIR}/client/include)
  set_target_properties(races_callback_types PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(races_callback_types PRIVATE -Wall -Wextra -Wpedantic -Werror)
endif()
if(KST_TESTS)
  kst_test(test_races_playback SOURCES tests/races/test_playback_races.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

# The torture run (its short form; ./run torture runs it for minutes), in the discovery
# tests' namespace pair so that the discovery kinds run too.
if(KST_TESTS)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/discovery/netns_wrap.sh)
  kst_test(test_torture SOURCES tests/torture/test_torture.cpp tests/torture/torture.cpp
           tests/torture/torture_kinds.cpp tests/media/mediapeer.cpp
           TIMEOUT 300 LIBS kst_discovery_support kestrion_emulator_client DEPENDS kestrion-emulator)
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
endif()

# The kept password leaves the login's own objects with its login.
if(KST_TESTS)
  kst_test(test_client_password_wipe SOURCES tests/client/test_password_wipe.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

# Host calls on logins racing the library's stop and start: a client freed under a call
# shows under the address sanitizer, a missing ordering under the thread sanitizer.
if(KST_TESTS)
  kst_test(test_races_stop SOURCES tests/races/test_stop_races.cpp tests/media/mediapeer.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

# Every callback type of the header is entered inside the host-callback scope; the
# discovery scenarios need the namespace pair.
if(KST_TESTS)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/discovery/netns_wrap.sh)
  kst_test(test_races_callback_scope SOURCES tests/races/test_callback_scope.cpp
           LIBS kst_discovery_support DEPENDS kestrion-emulator)
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
endif()
