# The picture area of the configuration translation (get 105, set 106), its emulated
# device fixtures and its tests.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfginfotranslationpicture.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudeviceconfigpicture.cpp)

if(KST_TESTS)
  kst_test(test_cfg_picture_e2e SOURCES tests/cfgpicturehost/test_cfg_picture_e2e.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()

