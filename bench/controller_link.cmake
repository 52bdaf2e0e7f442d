# The controller links are measured against the emulated controller of the mount tests.
target_sources(bench_controller_link PRIVATE ${CMAKE_SOURCE_DIR}/tests/mount/controller_emulator.cpp)
