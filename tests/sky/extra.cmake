# The accuracy test compares apparent places with ERFA's.
target_link_libraries(test_sky PRIVATE erfa)
# The orbit model is checked against the verification vectors that python3-sgp4 ships
# (SGP4-VER.TLE and tcppver.out); the tests read them where the package put them.
find_path(QUORVALE_SGP4_VECTORS tcppver.out
          PATHS /usr/lib/python3/dist-packages/sgp4 /usr/local/lib/python3/dist-packages/sgp4 NO_DEFAULT_PATH)
if(NOT QUORVALE_SGP4_VECTORS)
  set(QUORVALE_SGP4_VECTORS "")
endif()
target_compile_definitions(test_sky PRIVATE QUORVALE_SGP4_VECTORS="${QUORVALE_SGP4_VECTORS}")
# The stored-files test writes a landscape's panorama picture with libpng.
find_package(PNG REQUIRED)
target_link_libraries(test_sky PRIVATE PNG::PNG)
