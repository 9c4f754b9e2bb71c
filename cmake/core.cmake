# SPDX-License-Identifier: MIT
# The native core: everything but the GTK window and its web view. Each layer is a folder of
# src/; new files are picked up without editing this list.
set(RK_CORE_DIRS core platform media library commands shell)
set(RK_CORE_SOURCES)
foreach(dir IN LISTS RK_CORE_DIRS)
  file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND RK_CORE_SOURCES ${dir_sources})
endforeach()

add_library(reelkeeper_core STATIC ${RK_CORE_SOURCES})
target_include_directories(reelkeeper_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
# Shared libraries and headers only, so that the window module (cmake/app.cmake) can build
# against the same set without a second copy of anything.
set(RK_CORE_DEPENDENCIES
  Threads::Threads TBB::tbb nlohmann_json::nlohmann_json spdlog::spdlog OpenSSL::Crypto
  ICU::uc ICU::i18n Boost::headers PkgConfig::BROTLI)
target_link_libraries(reelkeeper_core PUBLIC ${RK_CORE_DEPENDENCIES})
target_compile_definitions(reelkeeper_core PUBLIC RK_VERSION="${PROJECT_VERSION}")
