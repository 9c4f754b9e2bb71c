# SPDX-License-Identifier: MIT
# End to end: the built application in browser mode on a generated library, driven in Chromium
# (ui/e2e). Screenshots and the page's console land in the build tree's e2e-artifacts.
if(TARGET reelkeeper)
  rk_test_tool(RK_NPX npx e2e.page)
  rk_test_tool(RK_NODE node e2e.page)
  # The library is made with ffmpeg and described by the application through ffprobe; the
  # browser is the one the harness starts (RK_CHROMIUM names another).
  rk_test_tool(RK_TEST_FFMPEG ffmpeg e2e.page)
  rk_test_tool(RK_TEST_FFPROBE ffprobe e2e.page)
  if(DEFINED ENV{RK_CHROMIUM})
    rk_test_file($ENV{RK_CHROMIUM} e2e.page)
  else()
    rk_test_file(/usr/bin/chromium e2e.page)
  endif()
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
