# SPDX-License-Identifier: MIT
# The installed tree as the desktop sees it: the desktop entry and the AppStream metainfo are
# validated after a staged `cmake --install` (label `install`, normal build only).
if(TARGET reelkeeper)
  rk_test_tool(RK_DESKTOP_FILE_VALIDATE desktop-file-validate install.desktop-files)
  rk_test_tool(RK_APPSTREAMCLI appstreamcli install.desktop-files)
  add_test(NAME install.desktop-files
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/check.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_BINARY_DIR}/test-artifacts/install-stage)
  set_tests_properties(install.desktop-files PROPERTIES LABELS install TIMEOUT 120
                       ENVIRONMENT "CMAKE=${CMAKE_COMMAND}")
endif()
