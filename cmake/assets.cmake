# SPDX-License-Identifier: MIT
# What the core library compiles in: the page's build output (Brotli-compressed), and the
# configuration tables and the window icon's pixels (raw). The packer runs on the build machine.
add_executable(rk_pack_assets ${CMAKE_SOURCE_DIR}/tools/pack-assets/pack_assets.cpp)
target_link_libraries(rk_pack_assets PRIVATE PkgConfig::BROTLI)
set_target_properties(rk_pack_assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/build-tools)
if(RK_SANITIZE OR RK_SANITIZE_THREAD)
  # The packer is a build step, not a test subject; keep it fast and free of sanitizer output.
  target_compile_options(rk_pack_assets PRIVATE -fno-sanitize=all)
  target_link_options(rk_pack_assets PRIVATE -fno-sanitize=all)
endif()

# The page is built with npm (ui/) in the normal build. Without it (e.g. a core-only sanitizer
# build) a small stand-in page with the same shape is embedded instead.
option(RK_BUILD_PAGE "Build the page in ui/ with npm and embed it" ${RK_BUILD_APP})
set(RK_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(RK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/shell)

if(RK_BUILD_PAGE)
  find_program(RK_NPM npm REQUIRED)
  # The page is built into this build tree, so build trees do not overwrite each other's page.
  set(RK_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
  set(RK_NPM_STAMP ${CMAKE_BINARY_DIR}/page-npm-ci.stamp)
  set(RK_PAGE_STAMP ${CMAKE_BINARY_DIR}/page-build.stamp)
  add_custom_command(
    OUTPUT ${RK_NPM_STAMP}
    COMMAND ${CMAKE_COMMAND} -DNPM=${RK_NPM} -DUI_DIR=${RK_UI_DIR} -DSTAMP=${RK_NPM_STAMP}
            -P ${CMAKE_SOURCE_DIR}/cmake/npm_ci.cmake
    DEPENDS ${RK_UI_DIR}/package-lock.json ${RK_UI_DIR}/package.json ${CMAKE_SOURCE_DIR}/cmake/npm_ci.cmake
    COMMENT "Installing the page's packages (npm ci)"
    VERBATIM)
  file(GLOB_RECURSE RK_PAGE_SOURCES CONFIGURE_DEPENDS
       ${RK_UI_DIR}/src/* ${RK_UI_DIR}/public/* ${RK_UI_DIR}/index.html ${RK_UI_DIR}/vite.config.*
       ${RK_UI_DIR}/tsconfig*.json)
  # Arguments after "--" reach the last command of the build script, `vite build`.
  add_custom_command(
    OUTPUT ${RK_PAGE_STAMP}
    COMMAND ${RK_NPM} run build --silent -- --outDir ${RK_PAGE_DIR} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${RK_PAGE_STAMP}
    DEPENDS ${RK_NPM_STAMP} ${RK_PAGE_SOURCES}
    WORKING_DIRECTORY ${RK_UI_DIR}
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  set(RK_PAGE_DEPENDS ${RK_PAGE_STAMP})
else()
  set(RK_PAGE_DIR ${CMAKE_SOURCE_DIR}/config/standin-page)
  file(GLOB_RECURSE RK_PAGE_DEPENDS CONFIGURE_DEPENDS ${RK_PAGE_DIR}/*)
endif()

add_custom_command(
  OUTPUT ${RK_GENERATED_DIR}/web_assets.cpp
  COMMAND rk_pack_assets --out ${RK_GENERATED_DIR}/web_assets.cpp --function web_asset_files
          --brotli --first /index.html --require /index.html ${RK_PAGE_DIR}
  DEPENDS rk_pack_assets ${RK_PAGE_DEPENDS}
  COMMENT "Embedding the page"
  VERBATIM)

set(RK_CONFIG_FILES ${CMAKE_SOURCE_DIR}/config/app.json ${CMAKE_SOURCE_DIR}/config/permissions.json
    ${CMAKE_SOURCE_DIR}/icons/32x32.rgba)
set(RK_CONFIG_STAGE ${CMAKE_BINARY_DIR}/generated/config-stage)
add_custom_command(
  OUTPUT ${RK_GENERATED_DIR}/config_files.cpp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${RK_CONFIG_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RK_CONFIG_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${RK_CONFIG_FILES} ${RK_CONFIG_STAGE}
  COMMAND rk_pack_assets --out ${RK_GENERATED_DIR}/config_files.cpp --function config_files
          ${RK_CONFIG_STAGE}
  DEPENDS rk_pack_assets ${RK_CONFIG_FILES}
  COMMENT "Embedding the configuration"
  VERBATIM)

target_sources(reelkeeper_core PRIVATE ${RK_GENERATED_DIR}/web_assets.cpp
               ${RK_GENERATED_DIR}/config_files.cpp)
