# libmikmod for the browser build, compiled from the source every build links:
# Debian's source package at its pinned release with every build's patches,
# then the page's own (third_party/libmikmod/ and its web/), as
# scripts/build-mikmod.sh source [--web] fetches, unpacks and patches it into
# build/mikmod/; it is never part of this repository.
# TRILLDAX_MIKMOD_SOURCE names the page's tree, TRILLDAX_MIKMOD_FULL_SOURCE
# the tree with every build's patches alone, which only the test that plays
# modules with both libraries links (tests/host/web/).
#
# Only what the show uses is compiled: the module player, the MOD reader, the
# library's software mixer (the standard one: the show never asks for the
# high-quality mixer) and its silent output. The readers of packed modules are
# left out (host/web/mikmod_trim.c): the show's module is a plain MOD. No
# threads: the show calls the library from its one thread only.
#
# The page's library stands in for the Linux build's pkg-config target, so the
# show's CMake files link PkgConfig::MIKMOD as they always do.
set(TRILLDAX_MIKMOD_SOURCE "" CACHE PATH "Unpacked, patched libmikmod source: the page's")
set(TRILLDAX_MIKMOD_FULL_SOURCE "" CACHE PATH "Unpacked, patched libmikmod source: without the page's own patches")

function(trilldax_web_mikmod name mm)
  if(NOT EXISTS "${mm}/include/mikmod.h")
    message(FATAL_ERROR "${name}: ${mm} is not libmikmod's unpacked source (scripts/build-mikmod.sh source makes it)")
  endif()
  add_library(${name} STATIC
    ${mm}/playercode/mdriver.c ${mm}/playercode/mloader.c ${mm}/playercode/mlutil.c
    ${mm}/playercode/mplayer.c ${mm}/playercode/munitrk.c ${mm}/playercode/npertab.c
    ${mm}/playercode/sloader.c ${mm}/playercode/virtch.c ${mm}/playercode/virtch_common.c
    ${mm}/mmio/mmalloc.c ${mm}/mmio/mmerror.c ${mm}/mmio/mmio.c
    ${mm}/loaders/load_mod.c ${mm}/drivers/drv_nos.c
    ${CMAKE_SOURCE_DIR}/host/web/mikmod_trim.c)
  target_include_directories(${name} SYSTEM PUBLIC ${mm}/include)
  # The library's own configuration, as its configure script would write it
  # for this target: standard C headers, no SIMD, no HQ mixer, no drivers but
  # the silent one.
  target_compile_definitions(${name} PRIVATE MIKMOD_BUILD HAVE_FCNTL_H HAVE_LIMITS_H HAVE_UNISTD_H
    HAVE_INTTYPES_H HAVE_STDINT_H HAVE_STDLIB_H HAVE_STRING_H HAVE_MEMCMP HAVE_STRSTR HAVE_SNPRINTF
    HAVE_POSIX_MEMALIGN NO_HQMIXER MIKMOD_STATIC)
  target_compile_definitions(${name} PUBLIC MIKMOD_STATIC)
  target_compile_options(${name} PRIVATE -w)
endfunction()

trilldax_web_mikmod(trilldax_mikmod ${TRILLDAX_MIKMOD_SOURCE})
add_library(PkgConfig::MIKMOD ALIAS trilldax_mikmod)
if(TRILLDAX_MIKMOD_FULL_SOURCE)
  trilldax_web_mikmod(trilldax_mikmod_full ${TRILLDAX_MIKMOD_FULL_SOURCE})
endif()

# No other pkg-config package exists for this target: the Linux machine's
# libraries (libpng for the contact sheet) must not be found.
set(ENV{PKG_CONFIG_LIBDIR} "${EMSCRIPTEN_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
