# Cross-compiling for 64-bit ARM Linux (arm64) with Debian's
# gcc-aarch64-linux-gnu, against Debian's arm64 packages:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake [-DTRILLDAX_ARM64_ROOT=DIR] ...
#
# The packages are those of the system itself, installed beside its own as a
# second architecture (dpkg --add-architecture arm64), as in the Debian 12
# build root that scripts/build-arm64.sh builds in; or, with
# TRILLDAX_ARM64_ROOT, those of a root of arm64 packages elsewhere, which is
# then the sysroot. Only the arm64 headers, libraries and .pc files are
# searched, so nothing of the machine's native ones is taken by mistake.
# The build-time generators and the tests run under qemu-user with the root
# as the place of every absolute path the program opens (its loader and
# libraries first), which needs no binfmt_misc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_AR ${triplet}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triplet}-gcc-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${triplet}-strip CACHE FILEPATH "")

# A library built with this file by a CMake build of its own (libmikmod's,
# scripts/build-mikmod.sh) gets no cache of ours: the default is the system.
if(NOT TRILLDAX_ARM64_ROOT)
  set(TRILLDAX_ARM64_ROOT /)
endif()
set(TRILLDAX_ARM64_ROOT ${TRILLDAX_ARM64_ROOT} CACHE PATH "Root of Debian's arm64 packages (/: the system's own)")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRILLDAX_ARM64_ROOT)

if(NOT TRILLDAX_ARM64_ROOT STREQUAL /)
  set(CMAKE_SYSROOT ${TRILLDAX_ARM64_ROOT})
endif()
set(CMAKE_FIND_ROOT_PATH ${TRILLDAX_ARM64_ROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the arm64 .pc files (and those of no architecture), with
# their paths inside the root. PKG_CONFIG_PATH, where set, comes first: a
# build's own libraries.
string(REGEX REPLACE "/$" "" arm64_root "${TRILLDAX_ARM64_ROOT}")
set(ENV{PKG_CONFIG_LIBDIR} ${arm64_root}/usr/lib/${triplet}/pkgconfig:${arm64_root}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${arm64_root}")

find_program(TRILLDAX_QEMU qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(NOT TRILLDAX_QEMU)
  message(FATAL_ERROR "qemu-aarch64-static is needed to run the build-time generators (scripts/install-deps.sh --arm64)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRILLDAX_QEMU} -L ${TRILLDAX_ARM64_ROOT})
