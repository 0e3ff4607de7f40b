# The freeze of a drawing (two whole-screen grabs into the overlay's layers and the
# overlay's first full paint) against a memcpy of one screen-sized raster. Needs an
# X server:  scripts/bench  (or scripts/with-xvfb build/<dir>/bench/freeze_bench)
add_executable(freeze_bench ${CMAKE_CURRENT_LIST_DIR}/freeze_bench.cpp)
target_link_libraries(freeze_bench PRIVATE overlay capture platform resources
                      benchmark::benchmark Qt6::Widgets)
