# The freeze on the second of two monitors beside the freeze on the primary one, and
# the overlay's memory there. Needs an X server with two monitors:
#   SCREENCHALK_XVFB_MONITORS="ONE=1920x1080+0+0 TWO=1920x1080+1920+0" \
#     scripts/with-xvfb build/<dir>/bench/screens_bench
add_executable(screens_bench ${CMAKE_CURRENT_LIST_DIR}/screens_bench.cpp)
target_link_libraries(screens_bench PRIVATE overlay capture platform resources
                      benchmark::benchmark Qt6::Widgets)
