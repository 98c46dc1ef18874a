# Configuration records of users, address filters, exception handlers and the video menu.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfginfopacketuser.cpp
  client/src/src/cfginfopacketexception.cpp
  client/src/src/cfginfotranslationuser.cpp
  client/src/src/cfginfotranslationalarm.cpp
  client/src/src/cfginfotranslationmanagement.cpp
)
kst_test(test_cfg_user_shapes SOURCES tests/cfgrecordsuser/test_cfg_user_shapes.cpp)
kst_test(test_cfg_user_records SOURCES tests/cfgrecordsuser/test_cfg_user_records.cpp)
kst_test(test_cfg_user_forms SOURCES tests/cfgrecordsuser/test_cfg_user_forms.cpp)
if(KST_TESTS)
  kst_test(test_cfg_user_e2e SOURCES tests/cfgrecordsuser/test_cfg_user_e2e.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
