# SPDX-License-Identifier: MIT
# The window's tests under Xvfb (label `window`), run in the normal build and in the sanitizer
# build. Screenshots and logs stay in the build tree.
if(TARGET reelkeeper)
  set(RK_WINDOW_TESTS window.smoke window.storage window.faults window.min-size
                       window.big-folder)
  rk_test_tool(RK_XVFB_RUN xvfb-run ${RK_WINDOW_TESTS})
  rk_test_tool(RK_XVFB Xvfb ${RK_WINDOW_TESTS})
  rk_test_tool(RK_XAUTH xauth ${RK_WINDOW_TESTS})
  # The big folder's clip and cover are made with ffmpeg.
  rk_test_tool(RK_WINDOW_FFMPEG ffmpeg window.big-folder)
  # The size hints are read from the X server.
  rk_test_tool(RK_XWININFO xwininfo window.min-size)
  rk_test_tool(RK_XPROP xprop window.min-size)
endif()
# Probe programs: the real window with a probe page of the test's own, or with the application's
# page watched by a script of the test's.
#   smoke: the application's page draws the reply to its first command, and with a script of
#     big-folder's, draws a folder of hundreds of videos a few rows at a time;
#   storage: local storage across a restart and the bridge's replies;
#   faults: replies racing with reloads, hostile messages and chooser answers, the thread check.
if(TARGET reelkeeper)
  foreach(probe smoke storage faults)
    add_executable(rk_window_${probe}_probe ${CMAKE_CURRENT_SOURCE_DIR}/window/${probe}_probe.cpp)
    target_link_libraries(rk_window_${probe}_probe PRIVATE reelkeeper_window)
    set_target_properties(rk_window_${probe}_probe PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY ${RK_TEST_BIN_DIR})
  endforeach()
  # The smoke test starts the application itself first, then the smoke probe.
  add_test(NAME window.smoke
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/smoke.sh $<TARGET_FILE:reelkeeper>
                   $<TARGET_FILE:rk_window_smoke_probe> ${CMAKE_BINARY_DIR}/test-artifacts/window)
  set_tests_properties(window.smoke PROPERTIES LABELS window TIMEOUT 240)
  # The smoke probe again, with a script that scrolls a folder of hundreds of videos.
  add_test(NAME window.big-folder
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/big_folder.sh
                   $<TARGET_FILE:rk_window_smoke_probe> ${CMAKE_CURRENT_SOURCE_DIR}/window/big_folder.js
                   ${CMAKE_BINARY_DIR}/test-artifacts/window)
  set_tests_properties(window.big-folder PROPERTIES LABELS window TIMEOUT 300)
  foreach(probe storage faults)
    add_test(NAME window.${probe}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/${probe}.sh
                     $<TARGET_FILE:rk_window_${probe}_probe> ${CMAKE_BINARY_DIR}/test-artifacts/window)
    set_tests_properties(window.${probe} PROPERTIES LABELS window TIMEOUT 240)
  endforeach()
endif()

# The size hints the window gives the window manager: its minimum size.
if(TARGET reelkeeper)
  add_test(NAME window.min-size
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/min_size.sh $<TARGET_FILE:reelkeeper>
                   ${CMAKE_BINARY_DIR}/test-artifacts/window)
  set_tests_properties(window.min-size PROPERTIES LABELS window TIMEOUT 120)
endif()

# The window programs end with _Exit, like the application, so LeakSanitizer's check at exit never
# runs in them; leaks are the native tests' business. Say so rather than rely on it: GTK, WebKit
# and fontconfig keep their caches for the life of the process.
if(RK_SANITIZE)
  set_property(TEST ${RK_WINDOW_TESTS}
               APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
                                    "UBSAN_OPTIONS=print_stacktrace=1")
endif()
