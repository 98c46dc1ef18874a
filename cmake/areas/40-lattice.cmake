# Memory canvas, text to dot lattice, crash dump; the lattice demo.
target_sources(kestrion_obj PRIVATE
  client/src/src/platformfont.cpp
  client/src/src/compatibledc.cpp
  client/src/src/compatiblebitmap.cpp
  client/src/src/stringtolattice.cpp
  client/src/src/platformcrash.cpp
  client/src/src/crashdump.cpp
)

kst_test(test_lattice SOURCES
  tests/lattice/test_lattice_export.cpp
  tests/lattice/test_canvas_lines.cpp
  tests/lattice/test_lattice_dump.cpp)

# The demo: C99, the public header only, linked to the shared library.
add_executable(lattice_demo examples/lattice_demo.c)
target_link_libraries(lattice_demo PRIVATE kestrion)

# The crash dump: a small host program that crashes, run by the tests as a child.
if(KST_TESTS)
  add_executable(crash_helper tests/crash/crash_helper.cpp)
  target_link_libraries(crash_helper PRIVATE kestrion_static)
endif()
kst_test(test_crashdump SOURCES tests/crash/test_crashdump.cpp DEPENDS crash_helper)

kst_bench(bench_lattice SOURCES bench/bench_lattice.cpp)
