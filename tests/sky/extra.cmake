# The catalog test regenerates the tables from the source tree; the accuracy test
# compares apparent places with ERFA's.
target_compile_definitions(test_sky PRIVATE QUORVALE_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
target_link_libraries(test_sky PRIVATE erfa)
