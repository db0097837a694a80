# draw_bench: Google Benchmark of the drawing primitives under the show's loads.
# draw_callgrind_driver: a fixed call sequence of the same loads, for the
# instruction count of bench/callgrind-draw.sh.
add_executable(draw_bench ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp)
target_link_libraries(draw_bench PRIVATE trilldax_effects benchmark::benchmark trilldax_warnings)

add_executable(draw_callgrind_driver ${CMAKE_CURRENT_LIST_DIR}/draw_callgrind_driver.cpp)
target_link_libraries(draw_callgrind_driver PRIVATE trilldax_effects trilldax_warnings)
