# trilldax-capture's speed as a multiple of real time (bench/capture-speed.sh):
# 10 minutes of show with the sound to WAV and no frames written, then 2
# minutes to video.
#   cmake --build <build> --target bench_capture_speed
add_custom_target(bench_capture_speed
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/capture-speed.sh $<TARGET_FILE_DIR:trilldax-capture>
  DEPENDS trilldax-capture
  USES_TERMINAL)
