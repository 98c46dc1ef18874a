# Events: subscription by mask, the device's notices, the extended event channel and
# the exports.
target_sources(kestrion_obj PRIVATE
  client/src/src/eventpacketdefine.cpp
  client/src/src/eventnotice.cpp
  client/src/src/kestrionevent.cpp
)

