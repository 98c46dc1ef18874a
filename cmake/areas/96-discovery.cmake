# LAN discovery: datagrams, the three probe endpoints, waiting requests, the network
# settings by datagram and the discovery exports.
target_sources(kestrion_obj PRIVATE
  client/src/src/partnerprobepacket.cpp
  client/src/src/partnerprobepacketprocessor.cpp
  client/src/src/partnerprobe.cpp
  client/src/src/kestriondiscovery.cpp
)

kst_test(test_discovery_codec SOURCES tests/discovery/test_discovery_codec.cpp)
kst_fuzz(fuzz_discovery SOURCES fuzz/fuzz_discovery.cpp)

# End to end over a veth pair: every test case runs through the namespace wrapper.
if(KST_TESTS)
  add_library(kst_discovery_support STATIC tests/discovery/discoveryemu.cpp tests/discovery/discoveryfixture.cpp)
  target_include_directories(kst_discovery_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(kst_discovery_support PUBLIC kestrion_static kestrion_emulator_client GTest::gtest)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/discovery/netns_wrap.sh)
kst_test(test_discovery_search SOURCES tests/discovery/test_discovery_search.cpp
         LIBS kst_discovery_support DEPENDS kestrion-emulator)
kst_test(test_discovery_config SOURCES tests/discovery/test_discovery_config.cpp
         LIBS kst_discovery_support DEPENDS kestrion-emulator)
kst_test(test_discovery_slow SOURCES tests/discovery/test_discovery_slow.cpp
         LIBS kst_discovery_support DEPENDS kestrion-emulator LABELS slow)
unset(CMAKE_CROSSCOMPILING_EMULATOR)

if(KST_TESTS)
  # A host that loads, searches and unloads the shared library.
  add_executable(discovery_child tests/discovery/discovery_child.c)
  target_include_directories(discovery_child PRIVATE ${CMAKE_SOURCE_DIR}/client/include)
  target_link_libraries(discovery_child PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(test_discovery_search discovery_child kestrion)
endif()

# The demo: C99, the public header only, linked to the shared library.
add_executable(discovery_demo examples/discovery_demo.c)
target_link_libraries(discovery_demo PRIVATE kestrion)

# One datagram's decode beside a copy of its bytes.
kst_bench(bench_discovery_decode SOURCES bench/bench_discovery_decode.cpp)
# Sweep, answers and get round trip in the namespace pair, beside raw socket loops.
kst_bench(bench_discovery SOURCES bench/bench_discovery.cpp tests/discovery/discoveryemu.cpp
          LIBS kestrion_emulator_client)
if(TARGET bench_discovery)
  target_compile_definitions(bench_discovery PRIVATE
    KST_NETNS_WRAP="${CMAKE_SOURCE_DIR}/tests/discovery/netns_wrap.sh")
  add_dependencies(bench_discovery kestrion-emulator)
endif()
