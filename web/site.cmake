# SPDX-License-Identifier: MIT
# The site for any web host: the page, the engine's scripts and its WebAssembly module, put
# together in RAVELIND_SITE_DIR (build/web/site) by the target ravelind_web_site. Included
# by the native build once the module's target exists:
#   RAVELIND_WEB_ENGINE_TARGET  the target that builds the module
#   RAVELIND_WEB_ENGINE_FILES   the files it makes that the page loads (full paths)
set(RAVELIND_SITE_DIR ${CMAKE_BINARY_DIR}/web/site)
set(ravelind_page_dir ${CMAKE_CURRENT_LIST_DIR})

# The link label's caption and address, the same build settings as the window's.
set(RAVELIND_MAKER_CAPTION "Ravelind" CACHE STRING
    "Caption of the maker's link label in the window")
set(RAVELIND_MAKER_URL "https://example.org/" CACHE STRING
    "Web address the maker's link label opens")
function(ravelind_html_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
ravelind_html_escape(maker_caption_html "${RAVELIND_MAKER_CAPTION}")
ravelind_html_escape(maker_url_html "${RAVELIND_MAKER_URL}")
set(ravelind_page_stage ${CMAKE_BINARY_DIR}/web/page)
file(READ ${ravelind_page_dir}/index.html index_html)
string(REPLACE "@RAVELIND_MAKER_CAPTION@" "${maker_caption_html}" index_html "${index_html}")
string(REPLACE "@RAVELIND_MAKER_URL@" "${maker_url_html}" index_html "${index_html}")
file(CONFIGURE OUTPUT ${ravelind_page_stage}/index.html CONTENT "${index_html}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ravelind_page_dir}/index.html)

file(GLOB ravelind_page_sources CONFIGURE_DEPENDS ${ravelind_page_dir}/src/*.js
     ${ravelind_page_dir}/src/*.css)
set(ravelind_icons ${CMAKE_SOURCE_DIR}/ui/data/io.github.ravelind.Ravelind.png
                   ${CMAKE_SOURCE_DIR}/ui/data/io.github.ravelind.Ravelind.svg)

add_custom_command(
  OUTPUT ${RAVELIND_SITE_DIR}/sw.js
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${RAVELIND_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RAVELIND_SITE_DIR}/src ${RAVELIND_SITE_DIR}/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${ravelind_page_stage}/index.html
          ${ravelind_page_dir}/manifest.webmanifest ${RAVELIND_SITE_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy ${ravelind_page_sources} ${RAVELIND_WEB_ENGINE_FILES}
          ${RAVELIND_SITE_DIR}/src/
  COMMAND ${CMAKE_COMMAND} -E copy ${ravelind_icons} ${RAVELIND_SITE_DIR}/icons/
  COMMAND ${CMAKE_COMMAND} -DSITE=${RAVELIND_SITE_DIR} -DTEMPLATE=${ravelind_page_dir}/sw.js
          -P ${ravelind_page_dir}/site_files.cmake
  DEPENDS ${ravelind_page_stage}/index.html ${ravelind_page_dir}/manifest.webmanifest
          ${ravelind_page_dir}/sw.js ${ravelind_page_dir}/site_files.cmake
          ${ravelind_page_sources} ${RAVELIND_WEB_ENGINE_FILES} ${ravelind_icons}
  COMMENT "The site for the browser in ${RAVELIND_SITE_DIR}"
  VERBATIM)
add_custom_target(ravelind_web_site ALL DEPENDS ${RAVELIND_SITE_DIR}/sw.js)
if(RAVELIND_WEB_ENGINE_TARGET)
  add_dependencies(ravelind_web_site ${RAVELIND_WEB_ENGINE_TARGET})
endif()
