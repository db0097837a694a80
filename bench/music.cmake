# The music as a listener hears it (bench/music-report.sh): one pass of
# zozoro.mod rendered by trilldax-capture and measured against its goals
# (loudness, loudness range, true peak, repeats, held notes, spectrum).
#   cmake --build <build> --target bench_music_report
add_custom_target(bench_music_report
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/music-report.sh $<TARGET_FILE_DIR:trilldax-capture>
  DEPENDS trilldax-capture zozoro_mod
  USES_TERMINAL)
