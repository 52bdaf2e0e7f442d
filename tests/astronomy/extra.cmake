# ERFA is the independent reference the astronomy tests compare against; the program never uses it.
target_link_libraries(test_astronomy PRIVATE erfa)
