target_link_libraries(test_comms PRIVATE util)
