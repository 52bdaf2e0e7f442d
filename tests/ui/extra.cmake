# The tests reach into the toolkit's widgets.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(test_ui PRIVATE Qt6::Widgets)

# The held-key test runs this probe under a virtual X server.
add_executable(gui_key_probe ${CMAKE_CURRENT_SOURCE_DIR}/ui/probe/gui_key_probe.cpp)
target_link_libraries(gui_key_probe PRIVATE ui quorvale_options Qt6::Widgets)
add_dependencies(test_ui gui_key_probe)
target_compile_definitions(test_ui PRIVATE QUORVALE_KEY_PROBE="$<TARGET_FILE:gui_key_probe>")

# The stored-rectangle test runs this probe under a virtual X server.
add_executable(gui_metrics_probe ${CMAKE_CURRENT_SOURCE_DIR}/ui/probe/gui_metrics_probe.cpp)
target_link_libraries(gui_metrics_probe PRIVATE ui quorvale_options Qt6::Widgets)
add_dependencies(test_ui gui_metrics_probe)
target_compile_definitions(test_ui PRIVATE QUORVALE_METRICS_PROBE="$<TARGET_FILE:gui_metrics_probe>")
