# fuzz_modules: libFuzzer over the show's module load and playback with the
# real libmikmod (see fuzz/modules_load_fuzz.cpp). Run it with
# scripts/fuzz-modules.sh.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz targets need clang: configure with CC=clang CXX=clang++")
endif()
add_executable(fuzz_modules ${CMAKE_CURRENT_LIST_DIR}/modules_load_fuzz.cpp)
target_compile_options(fuzz_modules PRIVATE -fsanitize=fuzzer,address,undefined
  -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(fuzz_modules PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_modules PRIVATE PkgConfig::MIKMOD trilldax_warnings)
