# SPDX-License-Identifier: MIT
# The executable: start-up plus the GTK 3 / WebKitGTK window (src/shell/gtk).
include(GNUInstallDirs)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# The window is a library of its own, so that the window's test programs link the same code.
file(GLOB RK_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_library(reelkeeper_window STATIC ${RK_GTK_SOURCES})
target_link_libraries(reelkeeper_window PUBLIC reelkeeper_core PkgConfig::GTK PkgConfig::WEBKIT)
add_executable(reelkeeper ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(reelkeeper PRIVATE reelkeeper_window)
set_target_properties(reelkeeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${RK_BIN_DIR})
foreach(tool cmd explorer)
  if(TARGET rk_tool_${tool})
    add_dependencies(reelkeeper rk_tool_${tool})
  endif()
endforeach()

# The program search looks in the directory of the running executable first, so the executable
# is installed beside its stand-ins (cmd, explorer) in libexec/reelkeeper and reached through a
# link in bin; /proc/self/exe names the link's target.
set(RK_INSTALL_APP_DIR ${CMAKE_INSTALL_LIBEXECDIR}/reelkeeper)
install(TARGETS reelkeeper RUNTIME DESTINATION ${RK_INSTALL_APP_DIR})
file(RELATIVE_PATH RK_BIN_TO_APP /${CMAKE_INSTALL_BINDIR} /${RK_INSTALL_APP_DIR}/reelkeeper)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/reelkeeper\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${RK_BIN_TO_APP}\" \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link} -> ${RK_BIN_TO_APP}\")
")

install(FILES ${CMAKE_SOURCE_DIR}/share/com.reelkeeper.app.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(RK_ICON_SIZES "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256" "icon.png=512x512")
foreach(entry IN LISTS RK_ICON_SIZES)
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 file)
  list(GET parts 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME com.reelkeeper.app.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME com.reelkeeper.app.svg)
install(FILES ${CMAKE_SOURCE_DIR}/share/metainfo/com.reelkeeper.app.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
