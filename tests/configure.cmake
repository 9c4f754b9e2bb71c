# SPDX-License-Identifier: MIT
# The configure step itself: RK_REQUIRE_ALL_TESTS turns a program missing for a suite into a
# configure error (shown with npx hidden from a configure of this project into a scratch tree),
# while a plain configure still leaves that suite out. Label `configure`, run with the normal build.
if(TARGET reelkeeper)
  add_test(NAME configure.require-all-tests
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/configure/require_all_tests.sh
                   ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND} ${CMAKE_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/test-artifacts/require-all-tests
                   -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                   -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
  set_tests_properties(configure.require-all-tests PROPERTIES LABELS configure TIMEOUT 300)
endif()
