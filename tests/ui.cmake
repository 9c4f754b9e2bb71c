# SPDX-License-Identifier: MIT
# The page's unit tests (Vitest on jsdom). The page build installs node_modules with `npm ci`.
rk_test_tool(RK_NPM npm ui.unit)
rk_test_tool(RK_NODE node ui.unit)
if(RK_NPM)
  add_test(NAME ui.unit COMMAND ${RK_NPM} run test WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(ui.unit PROPERTIES LABELS ui TIMEOUT 600 ENVIRONMENT "CI=true")
endif()
