# The accuracy test compares apparent places with ERFA's.
target_link_libraries(test_sky PRIVATE erfa)
