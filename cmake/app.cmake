# SPDX-License-Identifier: MIT
# The executable (start-up, browser mode, the whole core) and the GTK 3 / WebKitGTK window
# (src/shell/gtk) as a module beside it, which the executable loads only when it opens the
# window (shell/window_module.hpp): browser mode starts without GTK and WebKit.
include(GNUInstallDirs)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
file(GLOB RK_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)

# The window's code, compiled once for two uses: the module, and a static library that the
# window's test programs link together with the core.
add_library(reelkeeper_window_objects OBJECT ${RK_GTK_SOURCES})
set_target_properties(reelkeeper_window_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(reelkeeper_window_objects PUBLIC
  $<TARGET_PROPERTY:reelkeeper_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(reelkeeper_window_objects PUBLIC
  $<TARGET_PROPERTY:reelkeeper_core,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(reelkeeper_window_objects PUBLIC
  ${RK_CORE_DEPENDENCIES} PkgConfig::GTK PkgConfig::WEBKIT)

add_library(reelkeeper_window STATIC $<TARGET_OBJECTS:reelkeeper_window_objects>)
target_link_libraries(reelkeeper_window PUBLIC reelkeeper_core PkgConfig::GTK PkgConfig::WEBKIT)

# The module takes the core's code from the executable, which therefore holds all of the core
# (not only what start-up calls) and exports its symbols; the module itself has no copy.
add_library(reelkeeper_window_module MODULE $<TARGET_OBJECTS:reelkeeper_window_objects>)
target_link_libraries(reelkeeper_window_module PRIVATE
  ${RK_CORE_DEPENDENCIES} PkgConfig::GTK PkgConfig::WEBKIT)
set_target_properties(reelkeeper_window_module PROPERTIES PREFIX "" OUTPUT_NAME reelkeeper-window
                      LIBRARY_OUTPUT_DIRECTORY ${RK_BIN_DIR})

add_executable(reelkeeper ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(reelkeeper PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,reelkeeper_core>")
set_target_properties(reelkeeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${RK_BIN_DIR} ENABLE_EXPORTS ON)
# Building the application builds its window.
add_dependencies(reelkeeper reelkeeper_window_module)
foreach(tool cmd explorer)
  if(TARGET rk_tool_${tool})
    add_dependencies(reelkeeper rk_tool_${tool})
  endif()
endforeach()

# The program search looks in the directory of the running executable first, so the executable
# is installed beside its stand-ins (cmd, explorer) and its window module in libexec/reelkeeper
# and reached through a link in bin; /proc/self/exe names the link's target.
set(RK_INSTALL_APP_DIR ${CMAKE_INSTALL_LIBEXECDIR}/reelkeeper)
install(TARGETS reelkeeper RUNTIME DESTINATION ${RK_INSTALL_APP_DIR})
install(TARGETS reelkeeper_window_module LIBRARY DESTINATION ${RK_INSTALL_APP_DIR})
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
