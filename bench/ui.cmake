# The benchmark runs the window itself, so it brings its own main.
get_target_property(ui_bench_libraries bench_ui LINK_LIBRARIES)
list(REMOVE_ITEM ui_bench_libraries benchmark::benchmark_main)
set_target_properties(bench_ui PROPERTIES LINK_LIBRARIES "${ui_bench_libraries}")
