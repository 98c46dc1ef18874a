# Command engine building blocks: reply events, factories and processors, the packet
# registry and its packet types; the function manager and the library attributes.
target_sources(kestrion_obj PRIVATE
  client/src/src/sequenceeventset.cpp
  client/src/src/packetprocessor.cpp
  client/src/src/packetprocessordefine.cpp
  client/src/src/packetdefine.cpp
  client/src/src/cmdpacketdefine.cpp
  client/src/src/heartbeatpacketdefine.cpp
  client/src/src/packetproxy.cpp
  client/src/src/functionmanager.cpp
  client/src/src/attribute.cpp
  client/src/src/attributeproxy.cpp
)

kst_test(test_engine_sequenceevents SOURCES tests/engine/test_sequenceeventset.cpp)
kst_test(test_engine_packetprocessor SOURCES tests/engine/test_packetprocessor.cpp)
kst_test(test_engine_attribute SOURCES tests/engine/test_attribute.cpp)
kst_test(test_engine_functionmanager SOURCES tests/engine/test_functionmanager.cpp)
kst_test(test_engine_packetproxy SOURCES tests/engine/test_packetproxy.cpp)
kst_test(test_engine_packetxml SOURCES tests/engine/test_packetxml.cpp)
