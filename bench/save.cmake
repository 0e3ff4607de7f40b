# Saving a whole-screen region of a real desktop's picture (data/) as JPEG and as PNG (copy, encode, file) against a bare
# libjpeg or libpng encode of the same pixels into memory, cold and warm.  No display needed.
find_package(PNG REQUIRED)
add_executable(save_bench ${CMAKE_CURRENT_LIST_DIR}/save_bench.cpp)
target_link_libraries(save_bench PRIVATE codecs JPEG::JPEG PNG::PNG benchmark::benchmark Qt6::Core)
target_compile_definitions(save_bench PRIVATE
  SCREENCHALK_DESKTOP_PICTURE="${CMAKE_CURRENT_LIST_DIR}/data/desktop-1920x1080.png")
