# The benchmark runs ERFA's apparent place beside the program's for comparison.
target_link_libraries(bench_sky PRIVATE erfa)
