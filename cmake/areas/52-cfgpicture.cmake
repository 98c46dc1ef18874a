# Configuration records of the channel capabilities, stream push, front and source
# devices, display outputs, preview, camera and recorder picture, image processing
# and regions of interest, and the translation of the encoding, front-device and
# preview areas.
target_sources(kestrion_obj PRIVATE
  client/src/src/cfginfopacketchannel.cpp
  client/src/src/cfginfopacketpush.cpp
  client/src/src/cfginfopacketfront.cpp
  client/src/src/cfginfopacketdisplay.cpp
  client/src/src/cfginfopacketpreview.cpp
  client/src/src/cfginfopacketimage.cpp
  client/src/src/cfginfopacketisp.cpp
  client/src/src/cfginfotranslationencoding.cpp
  client/src/src/cfginfotranslationfront.cpp
  client/src/src/cfginfotranslationpreview.cpp
  client/src/src/cfginfotranslationschedule.cpp
  client/src/src/cfginfotranslationptz.cpp
)

kst_test(test_cfg_picture_shapes SOURCES tests/cfgpicture/test_cfg_picture_shapes.cpp)
kst_test(test_cfg_picture_records SOURCES tests/cfgpicture/test_cfg_picture_records.cpp)
kst_test(test_cfg_picture_host SOURCES tests/cfgpicture/test_cfg_picture_host.cpp)
kst_bench(bench_cfg_picture SOURCES bench/bench_cfg_picture.cpp)

kst_test(test_cfg_schedule_ptz_host SOURCES tests/cfgschedule/test_cfg_schedule_ptz_host.cpp)
