# The freeze on a Wayland desktop (through the screenshot portal) against a bare
# portal request for the same screen; the same binary gives the X11 freeze. On a
# scaled output (SCREENCHALK_WAYLAND_SCALE=2 or 1.5) also the reduction of the
# portal's picture to the screen's size against the bare request:
#   scripts/with-wayland build/<dir>/bench/wayland_freeze_bench
#   scripts/with-xvfb build/<dir>/bench/wayland_freeze_bench
add_executable(wayland_freeze_bench ${CMAKE_CURRENT_LIST_DIR}/wayland_freeze_bench.cpp)
target_link_libraries(wayland_freeze_bench PRIVATE shell overlay capture platform codecs imaging
                      resources benchmark::benchmark Qt6::Widgets Qt6::DBus)
