# LAN discovery: datagrams, the three probe endpoints, waiting requests, the network
# settings by datagram and the discovery exports.
target_sources(kestrion_obj PRIVATE
  client/src/src/partnerprobepacket.cpp
  client/src/src/partnerprobepacketprocessor.cpp
  client/src/src/partnerprobe.cpp
  client/src/src/kestriondiscovery.cpp
)

kst_test(test_discovery_codec SOURCES tests/discovery/test_discovery_codec.cpp)
