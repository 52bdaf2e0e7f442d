# The full-size satellites file is built from the test fixture of the source tree.
target_compile_definitions(bench_targets PRIVATE QUORVALE_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
