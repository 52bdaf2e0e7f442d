# The horizon tests write their PNG pictures with libpng.
find_package(PNG REQUIRED)
target_link_libraries(test_pointing PRIVATE PNG::PNG)
