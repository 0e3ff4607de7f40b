# A tool, not a benchmark: measures how long the display needs to repaint what a
# moved window uncovered (the wait of LinuxPlatform::settleDisplay). Needs an X server:
#   scripts/with-xvfb build/<dir>/bench/settle_probe --under=qt --load=2
add_executable(settle_probe ${CMAKE_CURRENT_LIST_DIR}/settle_probe.cpp)
target_link_libraries(settle_probe PRIVATE platform Qt6::Widgets)
