# Saving a whole-screen region as JPEG (copy, encode, file) against a bare libjpeg
# encode of the same pixels into memory, cold and warm.  No display needed.
add_executable(save_bench ${CMAKE_CURRENT_LIST_DIR}/save_bench.cpp)
target_link_libraries(save_bench PRIVATE codecs JPEG::JPEG benchmark::benchmark Qt6::Core)
