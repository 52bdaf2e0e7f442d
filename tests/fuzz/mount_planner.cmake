# The planner's oracles are the tests' own: the execution on the controller's model and what
# it must show (tests/mount/executed_motion.*).
target_sources(fuzz_mount_planner PRIVATE ${CMAKE_SOURCE_DIR}/tests/mount/executed_motion.cpp)
