# SPDX-License-Identifier: MIT
# Run as a script (cmake -DSITE=<dir> -DTEMPLATE=<web/sw.js> -P site_files.cmake) once every
# file of the site is in place: writes <dir>/sw.js with the list of the site's files and a
# version taken from their contents.
file(GLOB_RECURSE files RELATIVE "${SITE}" "${SITE}/*")
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(digest_input "")
foreach(name IN LISTS files)
  file(SHA256 "${SITE}/${name}" hash)
  string(APPEND digest_input "${name} ${hash}\n")
endforeach()
string(SHA256 version "${digest_input}")
string(SUBSTRING "${version}" 0 16 SITE_VERSION)
list(JOIN files " " SITE_FILES)
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
