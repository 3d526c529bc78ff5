# SPDX-License-Identifier: MIT
# Builds web/ (the engine as WebAssembly, with emscripten) from the native build, and runs
# its tests under node with the native suite. Included by the top-level CMakeLists.txt; sets
# RAVELIND_WEB_ENGINE_TARGET and RAVELIND_WEB_ENGINE_FILES for web/site.cmake.
find_file(RAVELIND_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake
          PATHS /usr/share/emscripten/cmake/Modules/Platform /usr/lib/emscripten/cmake/Modules/Platform
                $ENV{EMSDK}/upstream/emscripten/cmake/Modules/Platform
          NO_DEFAULT_PATH)
find_program(RAVELIND_NODE NAMES node nodejs)
if(NOT RAVELIND_EMSCRIPTEN_TOOLCHAIN OR NOT RAVELIND_NODE)
  message(FATAL_ERROR "The page's engine needs emscripten and node (scripts/setup.sh installs "
                      "them), or configure with -DRAVELIND_BUILD_WEB=OFF")
endif()

include(ExternalProject)
set(ravelind_wasm_dir ${CMAKE_BINARY_DIR}/web/wasm)
# emscripten's optimizer takes its modules from Debian's node folder.
set(ravelind_emscripten_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(RAVELIND_WEB_ENGINE_FILES ${ravelind_wasm_dir}/ravelind_engine.mjs
                              ${ravelind_wasm_dir}/ravelind_engine.wasm)
set(RAVELIND_WEB_ENGINE_TARGET ravelind_wasm)
ExternalProject_Add(
  ravelind_wasm
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${ravelind_wasm_dir}
  CMAKE_COMMAND ${ravelind_emscripten_env} ${CMAKE_COMMAND}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${RAVELIND_EMSCRIPTEN_TOOLCHAIN}
             -DCMAKE_BUILD_TYPE=Release
             -DRAVELIND_LOCALE_TABLE_DIR=${CMAKE_BINARY_DIR}/cli
             -DRAVELIND_WERROR=${RAVELIND_WERROR}
             -DRAVELIND_WEB_TESTS=${BUILD_TESTING}
  BUILD_COMMAND ${ravelind_emscripten_env} ${CMAKE_COMMAND} --build ${ravelind_wasm_dir}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${RAVELIND_WEB_ENGINE_FILES} ${ravelind_wasm_dir}/ravelind_engine_tests.cjs
  DEPENDS ravelind_system_locale
  USES_TERMINAL_BUILD ON)
