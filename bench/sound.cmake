# The window host's sound output.
#   bench_sound_mix_probe: a preload library that notes each mix of the music
#   library (bench/sound_mix_probe.c), for bench/sound-outputs.sh, which
#   measures two builds' sound outputs side by side:
#     bench/sound-outputs.sh OLD_BIN_DIR NEW_BIN_DIR [SECONDS]
add_library(bench_sound_mix_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/sound_mix_probe.c)
target_link_libraries(bench_sound_mix_probe PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(bench_sound_mix_probe PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_compile_options(bench_sound_mix_probe PRIVATE -Wall -Wextra $<$<BOOL:${TRILLDAX_WERROR}>:-Werror>)
