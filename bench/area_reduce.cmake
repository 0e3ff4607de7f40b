# The area reduction of a scaled output's screenshot to the screen's size, cold and warm,
# beside a copy of the source's bytes.
add_executable(area_reduce_bench ${CMAKE_CURRENT_LIST_DIR}/area_reduce_bench.cpp)
target_link_libraries(area_reduce_bench PRIVATE benchmark::benchmark imaging)
target_include_directories(area_reduce_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
