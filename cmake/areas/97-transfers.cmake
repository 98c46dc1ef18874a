# File download and upload: their packets, the transfer objects and pools, the exports,
# the emulated device's transfer role and the tests against it.
target_sources(kestrion_obj PRIVATE
  client/src/src/transferpacketdefine.cpp
  client/src/src/filetransfer.cpp
  client/src/src/filedownload.cpp
  client/src/src/kestriontransfer.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudevicetransfers.cpp)

if(KST_TESTS)
  kst_test(test_transfers_download SOURCES tests/transfers/test_download.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 180)
endif()
