# A tool, not a benchmark: measures how long the display needs to repaint what a
# moved window uncovered (the wait of LinuxPlatform::settleDisplay). Needs an X server:
#   scripts/with-xvfb build/<dir>/bench/settle_probe --under=qt --load=2
add_executable(settle_probe ${CMAKE_CURRENT_LIST_DIR}/settle_probe.cpp)
target_link_libraries(settle_probe PRIVATE platform Qt6::Widgets)

# From a click on 線画モード to the overlay painted, the real program under
# compositing window managers beside a bare X server in one run (its own virtual
# displays; needs Xvfb, xfwm4, mutter):
#   build/<dir>/bench/settle_bench [--runs=9] [--wms=none,xfwm4,mutter] [--old=PATH]
add_executable(settle_bench ${CMAKE_CURRENT_LIST_DIR}/settle_bench.cpp)
set_target_properties(settle_bench PROPERTIES AUTOMOC OFF)
target_link_libraries(settle_bench PRIVATE e2e_support benchmark::benchmark X11::X11
                      ${CMAKE_DL_LIBS})
