# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the posix-threads
# variant (the win32-threads one has no std::thread, std::mutex or
# std::condition_variable). scripts/build-windows.sh uses it:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#         -DTRILLDAX_WINDOWS_DEPS=build/windows-deps ...
#
# TRILLDAX_WINDOWS_DEPS is the prefix of the static libraries built for
# Windows (SDL2, libmikmod, libpng, zlib, googletest, CLI11's headers); only
# it and the toolchain's own folder are searched for libraries, headers and
# packages, so nothing of the machine's native ones is taken by mistake.
#
# Executables are linked statically (the C++ runtime and winpthreads
# included), so they run without any DLL of the toolchain beside them. The
# build-time generators and the tests run under Wine, in a private prefix in
# the build folder (TRILLDAX_WINE_PREFIX), which Wine makes on first use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_AR ${triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triplet}-gcc-ranlib-posix CACHE FILEPATH "")

set(TRILLDAX_WINDOWS_DEPS "" CACHE PATH "Prefix of the static libraries built for Windows")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRILLDAX_WINDOWS_DEPS TRILLDAX_WINE_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${TRILLDAX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the libraries' own .pc files and nothing of the machine's.
if(TRILLDAX_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${TRILLDAX_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Wine runs what the build makes. WINEDEBUG=-all keeps Wine's own notes off
# the generators' and tests' output; the overrides keep it from offering to
# install Mono and Gecko when it makes the prefix. Debian's Wine has no
# preloader to reserve its fixed addresses before the system places others at
# random, so now and then a program fails to start ("failed to map the shared
# user data"); setarch -R starts it without address randomisation.
find_program(TRILLDAX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT TRILLDAX_WINE)
  message(FATAL_ERROR "Wine is needed to run the build-time generators (scripts/install-deps.sh --windows)")
endif()
if(NOT TRILLDAX_WINE_PREFIX)
  set(TRILLDAX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR setarch -R env WINEPREFIX=${TRILLDAX_WINE_PREFIX} WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml= ${TRILLDAX_WINE})
