# What `cmake --install` puts under the prefix: the public headers (kestrion.h and the
# configuration forms it includes, one header an area), the shared library with
# its version links, a pkg-config file, a CMake package (Kestrion::kestrion) and the
# developer's end of the diagnostic console (bin/kestrion-console). Nothing of the tests,
# the emulated device, the benchmarks or the fuzz targets is installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kestrion EXPORT KestrionTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kestrion-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB KST_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/client/include/kestrion*.h)
install(FILES ${KST_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrion)
install(EXPORT KestrionTargets NAMESPACE Kestrion:: DESTINATION ${KST_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/install/KestrionConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/KestrionConfig.cmake
  INSTALL_DESTINATION ${KST_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/KestrionConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/KestrionConfig.cmake
              ${CMAKE_BINARY_DIR}/install/KestrionConfigVersion.cmake
        DESTINATION ${KST_CMAKE_DIR})

# The pkg-config file names the prefix the install is made to (`cmake --install --prefix`
# may differ from the configured one), so it is written when the install runs. A static
# link needs the Debian libraries the shared library links (Requires.private).
set(KST_PC_REQUIRES "tinyxml freetype2 fontconfig libcurl")
set(KST_PC_LIBS_PRIVATE "${CMAKE_DL_LIBS}")
if(KST_PC_LIBS_PRIVATE)
  set(KST_PC_LIBS_PRIVATE "-l${KST_PC_LIBS_PRIVATE}")
endif()
foreach(_d LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_d}}")
    set(KST_PC_${_d} "${CMAKE_INSTALL_${_d}}")
  else()
    set(KST_PC_${_d} "\${prefix}/${CMAKE_INSTALL_${_d}}")
  endif()
endforeach()
set(KST_PC_PREFIX "@KST_PC_PREFIX@")
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/kestrion.pc.in ${CMAKE_BINARY_DIR}/install/kestrion.pc.in @ONLY)
install(CODE "set(KST_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${CMAKE_BINARY_DIR}/install/kestrion.pc.in\" \"${CMAKE_BINARY_DIR}/install/kestrion.pc\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/install/kestrion.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
