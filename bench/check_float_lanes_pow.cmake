# Every positive 4-byte number through the lane-wise power (a check, run by
# hand; see the program's header).
find_package(Threads REQUIRED)
add_executable(check_float_lanes_pow ${CMAKE_CURRENT_SOURCE_DIR}/check_float_lanes_pow.cpp)
target_link_libraries(check_float_lanes_pow PRIVATE support Threads::Threads)
