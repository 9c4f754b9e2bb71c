# SPDX-License-Identifier: MIT
# House rules that a reviewer would otherwise check by hand: the C++ format and the page's lint
# (import cycles, layering). Label `style`, run with the normal build.
rk_test_tool(CLANG_FORMAT clang-format style.clang-format)
if(TARGET format-check)
  add_test(NAME style.clang-format
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target format-check)
  set_tests_properties(style.clang-format PROPERTIES LABELS style TIMEOUT 300)
endif()
if(RK_BUILD_APP)
  rk_test_tool(RK_NPM_FOR_LINT npm style.ui-lint)
  rk_test_tool(RK_NODE node style.ui-lint)
  if(RK_NPM_FOR_LINT)
    add_test(NAME style.ui-lint COMMAND ${RK_NPM_FOR_LINT} run lint WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
    set_tests_properties(style.ui-lint PROPERTIES LABELS style TIMEOUT 600)
  endif()
endif()
