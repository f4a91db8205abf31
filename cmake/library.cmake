# The library's target, stated once: the installed libraries (shared and
# static) and the static copies that the allocation-failure tests and the
# fuzz targets build from the same sources with flags of their own. The
# installed include folder comes from install(TARGETS ... INCLUDES).
#   vodov32_add_library(NAME [STATIC])
# Without STATIC the kind follows BUILD_SHARED_LIBS. A static library tells
# its users so (VODOV32_STATIC), and VODOV32_CHECKED turns on the checks of
# misuse that abort (see docs/reference.md).
function(vodov32_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*.cpp)
  if(arg_STATIC)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} ${sources})
  endif()
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    PRIVATE ${PROJECT_SOURCE_DIR}/src/core)
  target_compile_definitions(${name} PRIVATE VODOV32_BUILDING $<$<BOOL:${VODOV32_CHECKED}>:VODOV32_CHECKED>)
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY")
    target_compile_definitions(${name} PUBLIC VODOV32_STATIC)
  endif()
  if(WIN32)
    # The hash key of the frame index comes from BCryptGenRandom.
    target_link_libraries(${name} PRIVATE bcrypt)
  endif()
  if(NOT MSVC)
    # The library throws nothing and needs no type information.
    target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  endif()
endfunction()
