# SPDX-License-Identifier: MIT
# The window smoke test: the real executable under Xvfb (label `window`, run in the normal build,
# not in the sanitizer build of the native tests). Its screenshot and logs stay in the build tree.
if(TARGET reelkeeper)
  add_test(NAME window.smoke
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/smoke.sh $<TARGET_FILE:reelkeeper>
                   ${CMAKE_BINARY_DIR}/test-artifacts/window)
  set_tests_properties(window.smoke PROPERTIES LABELS window TIMEOUT 240)
endif()

# Local storage across a restart and the bridge's replies, with a probe page in the real window.
if(TARGET reelkeeper)
  add_executable(rk_window_storage_probe ${CMAKE_CURRENT_SOURCE_DIR}/window/storage_probe.cpp)
  target_link_libraries(rk_window_storage_probe PRIVATE reelkeeper_window)
  set_target_properties(rk_window_storage_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${RK_TEST_BIN_DIR})
  add_test(NAME window.storage
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/storage.sh
                   $<TARGET_FILE:rk_window_storage_probe> ${CMAKE_BINARY_DIR}/test-artifacts/window)
  set_tests_properties(window.storage PROPERTIES LABELS window TIMEOUT 240)
endif()

# The size hints the window gives the window manager: its minimum size.
if(TARGET reelkeeper)
  add_test(NAME window.min-size
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/min_size.sh $<TARGET_FILE:reelkeeper>
                   ${CMAKE_BINARY_DIR}/test-artifacts/window)
  set_tests_properties(window.min-size PROPERTIES LABELS window TIMEOUT 120)
endif()
