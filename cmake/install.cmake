# Installation: the shared library (versioned, with its SONAME), the public
# headers (the C header, which states the version, and the header-only C++20
# face), a CMake package (find_package(vodov32 CONFIG) gives the targets
# vodov32::vodov32 and vodov32::cpp), a pkg-config file and the licence. Every installed
# file names its neighbours by relative paths, so an installed tree can be
# moved as a whole.
# blbtool installs itself from tools/CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VODOV32_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vodov32)

install(TARGETS vodov32 vodov32_cpp EXPORT vodov32Targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# vodov32.hpp, the header-only C++20 face, goes beside the C header; the
# target vodov32::cpp adds C++20 to the library's, and the pkg-config file
# serves both.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/vodov32.h ${CMAKE_CURRENT_SOURCE_DIR}/include/vodov32.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT vodov32Targets NAMESPACE vodov32:: FILE vodov32Targets.cmake
  DESTINATION ${VODOV32_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/vodov32Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vodov32Config.cmake INSTALL_DESTINATION ${VODOV32_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vodov32ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vodov32Config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vodov32ConfigVersion.cmake
        DESTINATION ${VODOV32_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place (pcfiledir).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VODOV32_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VODOV32_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VODOV32_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH vodov32_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" vodov32_pc_up "${vodov32_pc_up}")
  set(VODOV32_PC_PREFIX "\${pcfiledir}/${vodov32_pc_up}")
  set(VODOV32_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VODOV32_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
if(BUILD_SHARED_LIBS)
  set(VODOV32_PC_CFLAGS "")
  set(VODOV32_PC_LIBS_PRIVATE "")
else()
  # A static library is C++ inside: its users link the C++ runtime too.
  set(VODOV32_PC_CFLAGS " -DVODOV32_STATIC")
  set(VODOV32_PC_LIBS_PRIVATE "-lstdc++")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/vodov32.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vodov32.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vodov32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
