# SPDX-License-Identifier: MIT
# House rules that a reviewer would otherwise check by hand: the C++ format and the page's lint
# (import cycles, layering). Label `style`, run with the normal build.
if(TARGET format-check)
  add_test(NAME style.clang-format
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target format-check)
  set_tests_properties(style.clang-format PROPERTIES LABELS style TIMEOUT 300)
endif()
find_program(RK_NPM_FOR_LINT npm)
if(RK_NPM_FOR_LINT AND RK_BUILD_APP)
  add_test(NAME style.ui-lint COMMAND ${RK_NPM_FOR_LINT} run lint WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(style.ui-lint PROPERTIES LABELS style TIMEOUT 600)
endif()
