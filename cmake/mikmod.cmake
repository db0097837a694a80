# libmikmod for the programs, the tests and the benchmarks, as the imported
# target PkgConfig::MIKMOD that the show's CMake files link (the page makes
# its own: host/web/mikmod.cmake).
#
#   TRILLDAX_MIKMOD=pinned   (the default) the release every build links,
#                            linked statically: scripts/build-mikmod.sh builds
#                            it for this build's target (its C compiler and
#                            toolchain file) once, into build/mikmod/, and
#                            prints its prefix. The same mix to the sample on
#                            every distribution and every host.
#   TRILLDAX_MIKMOD=system   the libmikmod that pkg-config finds: the
#                            system's, or another one through
#                            PKG_CONFIG_PATH. For relinking the programs
#                            against another libmikmod; the sound is then
#                            that library's, which may not be the recorded
#                            mix (tests/capture/mix-hash.txt).
#
# TRILLDAX_MIKMOD_DOC is the folder of the linked library's licence texts
# (empty for the system's, which brings its own).
set(TRILLDAX_MIKMOD pinned CACHE STRING "The libmikmod linked: pinned (built from Debian's source) or system (pkg-config's)")
set_property(CACHE TRILLDAX_MIKMOD PROPERTY STRINGS pinned system)
set(TRILLDAX_MIKMOD_DOC "")

if(TRILLDAX_MIKMOD STREQUAL system)
  pkg_check_modules(MIKMOD REQUIRED IMPORTED_TARGET libmikmod)
  return()
elseif(NOT TRILLDAX_MIKMOD STREQUAL pinned)
  message(FATAL_ERROR "TRILLDAX_MIKMOD is pinned or system, not ${TRILLDAX_MIKMOD}")
endif()

set(mikmod_args build --cc ${CMAKE_C_COMPILER})
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND mikmod_args --toolchain ${CMAKE_TOOLCHAIN_FILE})
endif()
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-mikmod.sh ${mikmod_args}
  OUTPUT_VARIABLE mikmod_prefix ERROR_VARIABLE mikmod_said RESULT_VARIABLE mikmod_status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mikmod_status EQUAL 0 OR NOT EXISTS "${mikmod_prefix}/lib/libmikmod.a")
  message(FATAL_ERROR "libmikmod could not be built (scripts/build-mikmod.sh):\n${mikmod_said}")
endif()
message(STATUS "libmikmod: ${mikmod_prefix}")

add_library(PkgConfig::MIKMOD STATIC IMPORTED)
# MIKMOD_STATIC: on Windows the header otherwise declares the calls as a
# DLL's imports.
set_target_properties(PkgConfig::MIKMOD PROPERTIES IMPORTED_LOCATION ${mikmod_prefix}/lib/libmikmod.a
  INTERFACE_INCLUDE_DIRECTORIES ${mikmod_prefix}/include INTERFACE_COMPILE_DEFINITIONS MIKMOD_STATIC)
if(NOT WIN32)
  # Its locks (it is built thread-safe) and the maths library.
  find_package(Threads REQUIRED)
  set_property(TARGET PkgConfig::MIKMOD PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads m)
endif()
set(TRILLDAX_MIKMOD_DOC ${mikmod_prefix}/share/doc/libmikmod)

# Configured anew, and so linked against a new build of the library, when a
# patch, the pins or the recipe change.
file(GLOB mikmod_patches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/third_party/libmikmod/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/build-mikmod.sh
  ${CMAKE_SOURCE_DIR}/scripts/lib/debian-source.sh ${mikmod_patches})
