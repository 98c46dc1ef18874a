# Log, global object, the console's send path and the heap's trim.
target_sources(kestrion_obj PRIVATE
  client/src/src/trace.cpp
  client/src/src/platformmemory.cpp
  client/src/src/globalobject.cpp
  client/src/src/commandrpcserver.cpp
)

kst_test(test_exports SOURCES tests/exports/test_exports.cpp DEPENDS kestrion)
target_sources(kestrion_obj PRIVATE client/src/src/kestrion.cpp)
