# SPDX-License-Identifier: MIT
# How the executable starts its front ends: browser mode without the window's libraries, and a
# clear failure when the window module is missing, of another build, cut short or of another
# machine (label `startup`, normal build only).
if(TARGET reelkeeper)
  add_test(NAME startup.browser-without-window
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/startup/browser_libraries.sh
                   $<TARGET_FILE:reelkeeper>)
  add_test(NAME startup.window-module-missing
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/startup/window_module_missing.sh
                   $<TARGET_FILE:reelkeeper> $<TARGET_FILE:rk_helper_window_module_other>
                   $<TARGET_FILE:reelkeeper_window_module>)
  set_tests_properties(startup.browser-without-window startup.window-module-missing
                       PROPERTIES LABELS startup TIMEOUT 120)
endif()
