# The library frame: start and stop, the destroyer, the reconnect scheduler and the
# heartbeat watch.
target_sources(kestrion_obj PRIVATE
  client/src/src/kestrionservice.cpp
  client/src/src/destroyer.cpp
  client/src/src/reconnect.cpp
  client/src/src/heartbeatcheck.cpp
)

kst_test(test_service_start_stop SOURCES tests/service/test_start_stop.cpp)
kst_test(test_service_destroyer SOURCES tests/service/test_destroyer.cpp)
kst_test(test_service_reconnect SOURCES tests/service/test_reconnect.cpp)
kst_test(test_service_heartbeat SOURCES tests/service/test_heartbeat.cpp)
kst_test(test_service_global SOURCES tests/service/test_global_object.cpp)

# The public header stays plain C99.
if(KST_TESTS)
  add_library(service_header_c99 OBJECT tests/service/header_c99.c)
  target_include_directories(service_header_c99 PRIVATE ${CMAKE_SOURCE_DIR}/client/include)
  set_target_properties(service_header_c99 PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(service_header_c99 PRIVATE -Wpedantic -Werror)
endif()
