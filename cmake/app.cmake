# SPDX-License-Identifier: MIT
# The executable: start-up plus the GTK 3 / WebKitGTK window (src/shell/gtk).
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
file(GLOB RK_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_executable(reelkeeper ${CMAKE_SOURCE_DIR}/src/main.cpp ${RK_GTK_SOURCES})
target_link_libraries(reelkeeper PRIVATE reelkeeper_core PkgConfig::GTK PkgConfig::WEBKIT)
set_target_properties(reelkeeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${RK_BIN_DIR})
install(TARGETS reelkeeper RUNTIME DESTINATION bin)
