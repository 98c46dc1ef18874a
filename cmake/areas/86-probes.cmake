# Device reachability and version probes, the device's forced deletion of a user, and
# the client demo.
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
