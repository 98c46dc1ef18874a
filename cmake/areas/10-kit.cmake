# System kit: locks, events, semaphores, thread and timer templates, utility functions.
target_sources(kestrion_obj PRIVATE
  client/src/src/mutex.cpp
  client/src/src/signal.cpp
  client/src/src/semaphore.cpp
  client/src/src/utility.cpp
)

kst_test(test_kit_locks SOURCES tests/kit/test_locks.cpp)
kst_test(test_kit_thread_timer SOURCES tests/kit/test_thread_timer.cpp)
kst_test(test_kit_trace SOURCES tests/kit/test_trace.cpp)
kst_test(test_kit_http SOURCES tests/kit/test_http.cpp)
kst_test(test_kit_utility SOURCES tests/kit/test_utility.cpp)
