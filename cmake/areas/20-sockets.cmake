# Select loop, socket facade, socket transfer and socket guard.
target_sources(kestrion_obj PRIVATE
  client/src/src/platformsocket.cpp
  client/src/src/socketfacade.cpp
  client/src/src/sockettransfer.cpp
  client/src/src/socketguard.cpp
)

kst_test(test_sockets_selector SOURCES tests/sockets/test_selector.cpp)
kst_test(test_sockets_facade SOURCES tests/sockets/test_socket_facade.cpp)
kst_test(test_sockets_guard SOURCES tests/sockets/test_socket_guard.cpp)
kst_test(test_sockets_transfer SOURCES tests/sockets/test_socket_transfer.cpp)
