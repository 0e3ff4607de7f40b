# The freeze of the first drawing of a run beside the tenth, the program's windows
# made as main() makes them. Needs an X server:
#   scripts/with-xvfb build/<dir>/bench/first_freeze_bench
add_executable(first_freeze_bench ${CMAKE_CURRENT_LIST_DIR}/first_freeze_bench.cpp)
target_link_libraries(first_freeze_bench PRIVATE shell overlay capture platform resources
                      benchmark::benchmark Qt6::Widgets)
