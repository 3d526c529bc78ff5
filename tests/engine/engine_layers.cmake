# SPDX-License-Identifier: MIT
# The engine's layers, lowest first: a file may include engine headers of its own layer and of
# the layers below, and may define members only of classes its own layer declares, so that
# nothing runs back up, neither at compile time nor at link time.
#
#   cmake -DENGINE_DIR=path/to/engine -P engine_layers.cmake
#
# The layers are engine/'s files by base name (coin_table covers coin_table.h and .cpp); all
# of engine/search/ is one layer, `search`, below the pass: it knows the pass only through
# search/pass_visitor.h. A new file of engine/ must be given its place here.
set(layers
    coin_table          # the coins, CountVector, MassTotal, kExactTolerance
    number_format       # ParseDecimal, FormatDecimal, FormatInteger
    result_line         # the text of solution and summary lines
    search              # engine/search/: the enumeration, PassVisitor, PassHost
    ui_host             # UiHost over PassHost
    pass_progress       # the progress bar of a pass
    pass                # the pass: SearchCombinations, ReportPass
    weight_normalization
    click)              # the click: CoinSearchEngine

if(NOT IS_DIRECTORY "${ENGINE_DIR}")
  message(FATAL_ERROR "ENGINE_DIR is not a directory: ${ENGINE_DIR}")
endif()

function(layer_of path out)
  file(RELATIVE_PATH relative "${ENGINE_DIR}" "${path}")
  if(relative MATCHES "^search/")
    set(name search)
  else()
    get_filename_component(name "${relative}" NAME_WE)
  endif()
  list(FIND layers "${name}" index)
  set(${out} ${index} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.cpp")
set(failures 0)

# Classes by the layer that declares them.
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.h$")
    continue()
  endif()
  layer_of("${file}" layer)
  file(STRINGS "${file}" declarations REGEX "^(class|struct) [A-Za-z_][A-Za-z0-9_]*( final)?( :.*)? \\{")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "^(class|struct) ([A-Za-z_][A-Za-z0-9_]*).*" "\\2" class "${declaration}")
    set(class_layer_${class} ${layer})
    list(APPEND classes ${class})
  endforeach()
endforeach()

foreach(file IN LISTS files)
  file(RELATIVE_PATH relative "${ENGINE_DIR}" "${file}")
  layer_of("${file}" layer)
  if(layer EQUAL -1)
    message(SEND_ERROR "engine/${relative}: not in the list of layers")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  list(GET layers ${layer} layer_name)

  file(STRINGS "${file}" includes REGEX "^#include \"")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${include}")
    # Includes are written from the project root (engine/...) or beside the file.
    if(header MATCHES "^engine/")
      string(REGEX REPLACE "^engine/" "${ENGINE_DIR}/" target "${header}")
    else()
      get_filename_component(directory "${file}" DIRECTORY)
      set(target "${directory}/${header}")
    endif()
    if(NOT EXISTS "${target}")
      continue()  # not of the engine
    endif()
    layer_of("${target}" target_layer)
    if(target_layer GREATER layer)
      list(GET layers ${target_layer} target_name)
      message(SEND_ERROR
              "engine/${relative} (${layer_name}) includes ${header} (${target_name}, above it)")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()

  if(file MATCHES "\\.cpp$")
    file(STRINGS "${file}" definitions REGEX "^[^ /#].*[A-Za-z_][A-Za-z0-9_]*::~?[A-Za-z_][A-Za-z0-9_]*\\(")
    foreach(definition IN LISTS definitions)
      foreach(class IN LISTS classes)
        if(definition MATCHES "(^|[^A-Za-z0-9_:])${class}::~?[A-Za-z_][A-Za-z0-9_]*\\("
           AND NOT class_layer_${class} EQUAL layer)
          list(GET layers ${class_layer_${class}} class_layer_name)
          message(SEND_ERROR "engine/${relative} (${layer_name}) defines a member of ${class} "
                             "(${class_layer_name}): ${definition}")
          math(EXPR failures "${failures} + 1")
        endif()
      endforeach()
    endforeach()
  endif()
endforeach()

list(LENGTH files checked)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} arrows run back up inside engine/")
endif()
message(STATUS "engine/: ${checked} files, every include and member definition in its layer or below")
