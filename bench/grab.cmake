# The screen grab against a memcpy of the same raster. Needs an X server:
#   scripts/with-xvfb build/<dir>/bench/grab_bench
add_executable(grab_bench ${CMAKE_CURRENT_LIST_DIR}/grab_bench.cpp)
target_link_libraries(grab_bench PRIVATE platform benchmark::benchmark Qt6::Gui)
