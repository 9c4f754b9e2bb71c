# SPDX-License-Identifier: MIT
# The window smoke test: the real executable under Xvfb (label `window`, run in the normal build,
# not in the sanitizer build of the native tests). Its screenshot and logs stay in the build tree.
if(TARGET reelkeeper)
  add_test(NAME window.smoke
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/smoke.sh $<TARGET_FILE:reelkeeper>
                   ${CMAKE_BINARY_DIR}/test-artifacts/window)
  set_tests_properties(window.smoke PROPERTIES LABELS window TIMEOUT 240)
endif()
