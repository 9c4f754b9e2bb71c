# SPDX-License-Identifier: MIT
# End to end: the built application in browser mode on a generated library, driven in Chromium
# (ui/e2e). Screenshots and the page's console land in the build tree's e2e-artifacts.
if(TARGET reelkeeper)
  find_program(RK_NPX npx)
  if(RK_NPX)
    add_test(NAME e2e.page
             COMMAND ${RK_NPX} --no-install vitest run --config e2e/vitest.config.ts
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
    set_tests_properties(e2e.page PROPERTIES
      LABELS e2e
      TIMEOUT 900
      ENVIRONMENT "RK_EXE=$<TARGET_FILE:reelkeeper>;RK_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts")
  endif()
endif()
