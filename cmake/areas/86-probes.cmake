# Device reachability and version probes, the device's forced deletion of a user, and
# the client demo and the first host program.
target_sources(kestrion_obj PRIVATE
  client/src/src/deviceprobe.cpp
  client/src/src/deleteuserforceprocess.cpp
  client/src/src/deleteuserforcedestroy.cpp
)

kst_test(test_probe_device_online SOURCES tests/probe/test_device_online.cpp
         LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
kst_test(test_probe_sdk_version SOURCES tests/probe/test_sdk_version.cpp
         LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
kst_test(test_probe_delete_user_force SOURCES tests/probe/test_delete_user_force.cpp)
kst_test(test_probe_forced_logout SOURCES tests/probe/test_forced_logout.cpp
         LIBS kestrion_emulator_client DEPENDS kestrion-emulator)

# The client demo: C99, the public header only, linked to the shared library.
add_executable(client_demo examples/client_demo.c)
target_link_libraries(client_demo PRIVATE kestrion)
# The first host program of the README, likewise.
add_executable(first_host examples/first_host.c)
target_link_libraries(first_host PRIVATE kestrion)

# Login latency and 512 logins beside plain TCP connects (uses the emulated device).
kst_bench(bench_login SOURCES bench/bench_login.cpp tests/emulator/emulatorclient.cpp tests/emulator/emudes.cpp)
if(TARGET bench_login)
  target_compile_definitions(bench_login PRIVATE "KST_EMULATOR_PATH=\"$<TARGET_FILE:kestrion-emulator>\"")
  target_link_libraries(bench_login PRIVATE Threads::Threads)
  add_dependencies(bench_login kestrion-emulator)
endif()
