# Image transforms: the literal long double versions, ours, and Qt's own as speed anchors;
# the menu's steps cold and warm; OpenCV's resize when it is installed.
add_executable(transforms_bench
    ${CMAKE_CURRENT_SOURCE_DIR}/transforms_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/transforms_steps_bench.cpp)
target_link_libraries(transforms_bench PRIVATE benchmark::benchmark imaging Qt6::Gui)
# The literal versions live with the tests.
target_include_directories(transforms_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)

find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
    target_sources(transforms_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/transforms_opencv_bench.cpp)
    target_include_directories(transforms_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(transforms_bench PRIVATE opencv_core opencv_imgproc)
    message(STATUS "transforms_bench: comparing with OpenCV ${OpenCV_VERSION}")
else()
    message(STATUS "transforms_bench: OpenCV not found, built without the comparison")
endif()
