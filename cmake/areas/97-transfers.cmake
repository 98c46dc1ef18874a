# File download and upload: their packets, the transfer objects and pools, the exports,
# the emulated device's transfer role and the tests against it.
target_sources(kestrion_obj PRIVATE
  client/src/src/transferpacketdefine.cpp
  client/src/src/filetransfer.cpp
  client/src/src/filedownload.cpp
  client/src/src/fileupload.cpp
  client/src/src/kestriontransfer.cpp
  client/src/src/kestriondetectlist.cpp
)
target_sources(kestrion-emulator PRIVATE tests/emulator/emudevicetransfers.cpp)

if(KST_TESTS)
  kst_test(test_transfers_download SOURCES tests/transfers/test_download.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 180)
endif()
if(KST_TESTS)
  kst_test(test_transfers_upload SOURCES tests/transfers/test_upload.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 180)
  kst_test(test_transfers_upload_silence SOURCES tests/transfers/test_upload_silence.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator LABELS slow TIMEOUT 120)
endif()
if(KST_TESTS)
  kst_test(test_transfers_detectlist SOURCES tests/transfers/test_detectlist.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 120)
  kst_test(test_transfers_reentry SOURCES tests/transfers/test_transfer_reentry.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 180)
  kst_test(test_transfers_detectlist_teardown SOURCES tests/transfers/test_detectlist_teardown.cpp
           LIBS kestrion_emulator_client DEPENDS kestrion-emulator TIMEOUT 120)
endif()

# Downloads and uploads of 50 MB beside raw loops of the same packets.
kst_bench(bench_transfers SOURCES bench/bench_transfers.cpp LIBS kestrion_emulator_client)
if(TARGET bench_transfers)
  add_dependencies(bench_transfers kestrion-emulator)
endif()
