# The image area of the configuration translation: a camera's and a recorder's
# picture, the image processor templates, the extended settings, the colour matrix
# and the regions of interest, and their tests.
target_sources(kestrion_obj PRIVATE client/src/src/cfginfotranslationimage.cpp)

if(KST_TESTS)
  kst_test(test_cfg_image SOURCES tests/cfgimage/test_cfg_image_host.cpp tests/cfgimage/test_cfg_image_device.cpp
                          tests/cfgimage/test_cfg_image_isp.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator)
endif()
