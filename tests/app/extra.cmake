# The program's own tests end Qt's pooled threads to count what is left (program_test.cpp),
# and run the program itself.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(test_app PRIVATE Qt6::Widgets)
add_dependencies(test_app quorvale)
target_compile_definitions(test_app PRIVATE QUORVALE_PROGRAM="$<TARGET_FILE:quorvale>")
# The synch-then-goto table runs the whole road against the emulated UDP controller too.
target_sources(test_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mount/controller_emulator.cpp)
