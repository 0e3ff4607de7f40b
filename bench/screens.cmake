# The freeze on the second of two monitors beside the freeze on the primary one, warm
# and cold (the layers made anew for a monitor of another size), and the overlay's
# memory there. Needs an X server with two monitors of one size and a third:
#   SCREENCHALK_XVFB_MONITORS="ONE=1920x1080+0+0 TWO=1920x1080+1920+0
#     SMALL=1280x720+3840+0" scripts/with-xvfb build/<dir>/bench/screens_bench
add_executable(screens_bench ${CMAKE_CURRENT_LIST_DIR}/screens_bench.cpp)
target_link_libraries(screens_bench PRIVATE overlay capture platform resources
                      benchmark::benchmark Qt6::Widgets)
