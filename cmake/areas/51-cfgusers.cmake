# Configuration records of users, address filters, exception handlers and the video menu.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfginfopacketuser.cpp
  client/src/src/cfginfopacketexception.cpp
)
kst_test(test_cfg_user_shapes SOURCES tests/cfgrecordsuser/test_cfg_user_shapes.cpp)
kst_test(test_cfg_user_records SOURCES tests/cfgrecordsuser/test_cfg_user_records.cpp)
