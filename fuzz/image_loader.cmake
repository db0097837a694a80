# fuzz_image_loader: libFuzzer over draw::load_image_file. The loader's source
# is compiled into the target itself, so it carries the fuzzer's coverage
# instrumentation and the sanitizers whatever the rest of the build uses.
# Run it with scripts/fuzz-image-loader.sh.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz targets need clang: configure with CC=clang CXX=clang++")
endif()
add_executable(fuzz_image_loader ${CMAKE_CURRENT_LIST_DIR}/image_loader_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/draw/image.cpp)
target_compile_options(fuzz_image_loader PRIVATE -fsanitize=fuzzer,address,undefined
  -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(fuzz_image_loader PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_image_loader PRIVATE trilldax_portable trilldax_warnings)
