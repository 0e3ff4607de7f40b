# One freehand segment against a full repaint of the overlay, a whole stroke, and
# the undo of a stroke against a repaint of its rectangle.
# Needs an X server:  scripts/bench  (or scripts/with-xvfb build/<dir>/bench/strokes_bench)
add_executable(strokes_bench ${CMAKE_CURRENT_LIST_DIR}/strokes_bench.cpp)
target_link_libraries(strokes_bench PRIVATE overlay capture platform resources
                      benchmark::benchmark Qt6::Widgets X11::xcb)
