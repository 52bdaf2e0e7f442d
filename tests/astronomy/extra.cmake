# ERFA is the independent reference the astronomy tests compare against; the program never uses it.
target_link_libraries(test_astronomy PRIVATE erfa)

# The compiled-in series tables must match the CSV files they are generated from.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME Series_Tables.Generated_Header_Is_Current
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/series/generate.py --check)
endif()
