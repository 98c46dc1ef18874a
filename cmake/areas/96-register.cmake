# Devices that register themselves: the listener, its packets' process, the destroyer's
# job, the exports and the tests against the emulated device's registration client.
target_sources(kestrion_obj PRIVATE
  client/src/src/deviceregisterlistener.cpp
  client/src/src/deviceregisterprocess.cpp
  client/src/src/deviceregisterdestroyer.cpp
  client/src/src/kestrionregister.cpp
)

if(KST_TESTS)
  kst_test(test_register_listener SOURCES tests/register/test_register_listener.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
  kst_test(test_register_capacity SOURCES tests/register/test_register_capacity.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator LABELS slow TIMEOUT 300)
  kst_test(test_register_codes SOURCES tests/register/test_register_codes.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
kst_fuzz(fuzz_register_listener SOURCES fuzz/fuzz_register_listener.cpp)
