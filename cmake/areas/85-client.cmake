# The client core: the client, the client manager, the login and logout with their
# shared protocol values, the heartbeat answer and the recovery of a lost client.
target_sources(kestrion_obj PRIVATE
  client/src/src/loginprotocol.cpp
  client/src/src/user.cpp
  client/src/src/client.cpp
  client/src/src/clientmanager.cpp
)

kst_test(test_client_login_protocol SOURCES tests/client/test_login_protocol.cpp)
