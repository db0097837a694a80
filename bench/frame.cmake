# One main-show frame without the music (bench/frame_loop.h).
#   frame_bench: Google Benchmark, time per frame and its share of a core at
#     70.086 Hz; exits 1 when that share reaches the goal of 1 %.
#   frame_callgrind_driver: instructions per frame under callgrind, through
#     bench/callgrind-frame.sh [BUILD_DIR], or the target bench_frame_callgrind.
add_executable(frame_bench ${CMAKE_CURRENT_LIST_DIR}/frame_bench.cpp)
target_link_libraries(frame_bench PRIVATE trilldax_show trilldax_host_headless benchmark::benchmark
  trilldax_warnings)

add_executable(frame_callgrind_driver ${CMAKE_CURRENT_LIST_DIR}/frame_callgrind_driver.cpp)
target_link_libraries(frame_callgrind_driver PRIVATE trilldax_show trilldax_host_headless trilldax_warnings)

add_custom_target(bench_frame_callgrind
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/callgrind-frame.sh ${CMAKE_BINARY_DIR}
  DEPENDS frame_callgrind_driver
  USES_TERMINAL)
