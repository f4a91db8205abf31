# Installation: the shared library (versioned, with its SONAME) and the static
# one beside it, the public headers (the C header, which states the version,
# and the header-only C++20 face), a CMake package, two pkg-config files and
# the licence. Every installed file names its neighbours by relative paths,
# so an installed tree can be moved as a whole.
#   find_package(vodov32 CONFIG) gives vodov32::vodov32 (the shared library),
#   vodov32::vodov32_static (the static one) and vodov32::cpp (the shared one
#   with C++20, for vodov32.hpp).
#   pkg-config: vodov32 (C; --static for the static library) and vodov32-cpp
#   (C++20 and the run path).
# A release install carries no debug information when built without it
# (Release, MinSizeRel) or installed with "cmake --install ... --strip".
# blbtool installs itself from tools/CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VODOV32_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vodov32)

set(vodov32_installed vodov32 vodov32_cpp)
if(TARGET vodov32_static)
  list(APPEND vodov32_installed vodov32_static)
endif()
install(TARGETS ${vodov32_installed} EXPORT vodov32Targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# vodov32.hpp, the header-only C++20 face, goes beside the C header; the
# target vodov32::cpp adds C++20 to the library's, and the pkg-config file
# vodov32-cpp serves it.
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
# The static library is C++ inside: a program linked with it ("pkg-config
# --static") links the C++ runtime too, the libraries the C++ compiler links
# and the C compiler does not (libstdc++ and libm with GCC).
set(vodov32_cxx_runtime "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib IN_LIST vodov32_cxx_runtime)
    list(APPEND vodov32_cxx_runtime ${lib})
  endif()
endforeach()
set(VODOV32_PC_LIBS_PRIVATE "")
foreach(lib IN LISTS vodov32_cxx_runtime)
  if(IS_ABSOLUTE "${lib}" OR lib MATCHES "^-")
    string(APPEND VODOV32_PC_LIBS_PRIVATE " ${lib}")
  else()
    string(APPEND VODOV32_PC_LIBS_PRIVATE " -l${lib}")
  endif()
endforeach()
if(WIN32)
  # The hash key of the frame index comes from BCryptGenRandom.
  string(APPEND VODOV32_PC_LIBS_PRIVATE " -lbcrypt")
endif()
string(STRIP "${VODOV32_PC_LIBS_PRIVATE}" VODOV32_PC_LIBS_PRIVATE)
if(vodov32_kind STREQUAL "STATIC_LIBRARY")
  # Only the static library: every user compiles for it.
  set(VODOV32_PC_CFLAGS " -DVODOV32_STATIC")
  set(VODOV32_PC_CFLAGS_PRIVATE "")
else()
  # The shared library by default; "pkg-config --static" (with pkgconf, which
  # reads Cflags.private) compiles for the static one.
  set(VODOV32_PC_CFLAGS "")
  set(VODOV32_PC_CFLAGS_PRIVATE "-DVODOV32_STATIC")
endif()
# The C++ face: C++20, and the run path, so that a program built with
# "pkg-config --cflags --libs vodov32-cpp" finds the shared library where it
# was installed without LD_LIBRARY_PATH.
set(VODOV32_PC_CPP_LIBS "")
if(NOT WIN32 AND vodov32_kind STREQUAL "SHARED_LIBRARY")
  set(VODOV32_PC_CPP_LIBS "-Wl,-rpath,\${libdir}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/vodov32.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vodov32.pc @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/vodov32-cpp.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vodov32-cpp.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vodov32.pc ${CMAKE_CURRENT_BINARY_DIR}/vodov32-cpp.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
