# Binary archive, command and media packet headers, the framed packet receiver and the
# TCP transfer session.
target_sources(kestrion_obj PRIVATE
  client/src/src/serializebinary.cpp
  client/src/src/packetheader.cpp
  client/src/src/mediapacketheader.cpp
  client/src/src/transfersessiontcp.cpp
)

kst_test(test_serialize_binary SOURCES tests/binary/test_serialize_binary.cpp)
kst_test(test_packet_headers SOURCES tests/binary/test_packet_headers.cpp)
kst_test(test_packet_receiver SOURCES tests/binary/test_packet_receiver.cpp)
kst_test(test_transfer_session SOURCES tests/binary/test_transfer_session.cpp)
kst_test(test_readahead_receiver SOURCES tests/binary/test_readahead_receiver.cpp)

kst_bench(bench_media_receive SOURCES bench/bench_media_receive.cpp)

kst_fuzz(fuzz_binary_decode SOURCES fuzz/fuzz_binary_decode.cpp)
kst_fuzz(fuzz_packet_receiver SOURCES fuzz/fuzz_packet_receiver.cpp)
kst_fuzz(fuzz_readahead_receiver SOURCES fuzz/fuzz_readahead_receiver.cpp)
