# The window host.
#   bench_window_scale: the picture scaler, time per frame (Google Benchmark).
#   bench_window_pacing: CPU and present pacing of the real trilldax under a
#   private Xvfb (bench/window-pacing.sh), beside bench_wake_latency:
#     cmake --build <build> --target bench_window_pacing
add_executable(bench_window_scale ${CMAKE_CURRENT_SOURCE_DIR}/window_scale.cpp)
target_link_libraries(bench_window_scale PRIVATE trilldax_window_core benchmark::benchmark benchmark::benchmark_main
  trilldax_warnings)

# A plain sleeper on the same grid, run by window-pacing.sh beside the show.
add_executable(bench_wake_latency ${CMAKE_CURRENT_SOURCE_DIR}/wake_latency.cpp)
target_link_libraries(bench_wake_latency PRIVATE trilldax_warnings)

add_custom_target(bench_window_pacing
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window-pacing.sh $<TARGET_FILE_DIR:trilldax>
  DEPENDS trilldax bench_wake_latency
  USES_TERMINAL)
