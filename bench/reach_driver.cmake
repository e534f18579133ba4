# Reach-steps per second of the reach-network channel driver on a generated
# binary tree (N reaches and steps on the command line).
add_executable(bench_reach_driver ${CMAKE_CURRENT_SOURCE_DIR}/bench_reach_driver.cpp)
target_link_libraries(bench_reach_driver PRIVATE routing)
target_include_directories(bench_reach_driver PRIVATE ${PROJECT_SOURCE_DIR})
