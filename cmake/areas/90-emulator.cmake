# The emulated device (its own framing and XML handling on TinyXML; nothing of
# the library), the test-side library that starts and steers it, and its tests.
add_executable(kestrion-emulator
  tests/emulator/emulator_main.cpp
  tests/emulator/emudevice.cpp
  tests/emulator/emudevicelogin.cpp
  tests/emulator/emudevicemedia.cpp
  tests/emulator/emudevicestreams.cpp
  tests/emulator/emudeviceplayback.cpp
  tests/emulator/emudeviceregister.cpp
  tests/emulator/emudeviceevents.cpp
  tests/emulator/emutypes.cpp
  tests/emulator/emuwire.cpp
  tests/emulator/emudes.cpp
  tests/emulator/emudiscovery.cpp
  tests/emulator/emuconsole.cpp
  tests/emulator/emuhttp.cpp
)
target_link_libraries(kestrion-emulator PRIVATE PkgConfig::TINYXML Threads::Threads)
# The login constant K is the library's own setting, shared with the device.
target_compile_definitions(kestrion-emulator PRIVATE KESTRION_LOGIN_CONSTANT=${KESTRION_LOGIN_CONSTANT})
set_target_properties(kestrion-emulator PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(KST_TESTS OR KST_BENCH)
  # The library that starts and steers the device, for the tests and the benchmarks; they
  # build the login proof with the device's cipher, checked there against fixed answers.
  add_library(kestrion_emulator_client STATIC tests/emulator/emulatorclient.cpp tests/emulator/emudes.cpp)
  target_include_directories(kestrion_emulator_client PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(kestrion_emulator_client PRIVATE
    "KST_EMULATOR_PATH=\"$<TARGET_FILE:kestrion-emulator>\"")
  target_link_libraries(kestrion_emulator_client PUBLIC Threads::Threads)
  target_compile_definitions(kestrion_emulator_client PUBLIC KESTRION_LOGIN_CONSTANT=${KESTRION_LOGIN_CONSTANT})
  add_dependencies(kestrion_emulator_client kestrion-emulator)
endif()

if(KST_TESTS)
  kst_test(test_emulator_exchange SOURCES tests/emulator/test_emulator_exchange.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_strict SOURCES tests/emulator/test_emulator_strict.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_malformed SOURCES tests/emulator/test_emulator_malformed.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_process SOURCES tests/emulator/test_emulator_process.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_help SOURCES tests/emulator/test_emulator_help.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_des SOURCES tests/emulator/test_emulator_des.cpp
           LIBS kestrion_emulator_client)
  kst_test(test_emulator_login SOURCES tests/emulator/test_emulator_login.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_media SOURCES tests/emulator/test_emulator_media.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_streams SOURCES tests/emulator/test_emulator_streams.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_playback SOURCES tests/emulator/test_emulator_playback.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_emulator_roles SOURCES tests/emulator/test_emulator_roles.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
