# Image transforms: the literal long double versions, ours, and Qt's own as speed anchors.
add_executable(transforms_bench ${CMAKE_CURRENT_SOURCE_DIR}/transforms_bench.cpp)
target_link_libraries(transforms_bench PRIVATE benchmark::benchmark imaging Qt6::Gui)
# The literal versions live with the tests.
target_include_directories(transforms_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
