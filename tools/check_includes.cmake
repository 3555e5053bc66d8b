# Refuses the includes that would break the layer rule although they compile.
#
#   cmake -DROOT=DIR -DRULE=FILE [-DSTAMP=FILE] -P check_includes.cmake
#
# RULE is the file the build writes from its layers (layers/rule.cmake in the
# build tree): YOL_LAYER_FOLDERS lists the source folders that are layers, and
# YOL_SEES_<folder> the folders each may include from (its own and those of
# the layers below it). The layers' include paths already refuse an upward
# include written from the source root, "engine/X.h"; what they cannot refuse
# is a path the compiler resolves from the including file's own folder. So in
# a layer's folder every project include names its header from the source
# root, as "folder/Name.h" with a folder the layer sees; and no file of the
# tests or the benchmarks climbs out of its folder with "..". On success the
# check touches STAMP, if given; else it lists every offending include and
# fails.
cmake_minimum_required(VERSION 3.20)

foreach(var ROOT RULE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_includes.cmake: -D${var}= is missing")
  endif()
endforeach()
include(${RULE})

set(source_regex "\\.(h|hpp|cpp|cc|cxx|inl|ipp)$")
set(include_regex "^[ \t]*#[ \t]*include[ \t]*([\"<][^\">]*[\">])")
set(faults "")

# The include lines of one file, each as its quoted or bracketed name.
function(includes_of file out)
  file(STRINGS ${file} lines REGEX "${include_regex}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${include_regex}" match "${line}")
    list(APPEND names "${CMAKE_MATCH_1}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# A path that starts at the file system's root or climbs from the file's folder.
function(is_relative path out)
  if(path MATCHES "^/" OR path MATCHES "^\\.\\.?/" OR path MATCHES "/\\.\\.?/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The layer folder a path names its header in ("design" for
# "design/Mmlh.h"), or "" when it names none.
function(layer_folder_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  set(found "")
  foreach(folder IN LISTS YOL_LAYER_FOLDERS)
    if(dir STREQUAL folder)
      set(found ${folder})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS YOL_LAYER_FOLDERS)
  file(GLOB files LIST_DIRECTORIES false ${ROOT}/${layer}/*)
  list(FILTER files INCLUDE REGEX "${source_regex}")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${ROOT} ${file})
    includes_of(${file} includes)
    foreach(include IN LISTS includes)
      string(SUBSTRING "${include}" 1 -1 path)
      string(REGEX REPLACE ".$" "" path "${path}")
      string(SUBSTRING "${include}" 0 1 opening)
      is_relative("${path}" relative)
      layer_folder_of("${path}" folder)
      if(relative)
        list(APPEND faults "${name}: ${include} is a path from the file's own folder")
      elseif(folder STREQUAL "")
        # Toolkit and system headers come in brackets and name no layer.
        if(opening STREQUAL "\"")
          list(APPEND faults
            "${name}: ${include} does not name its header from the source root as \"folder/Name.h\"")
        endif()
      elseif(NOT folder IN_LIST YOL_SEES_${layer})
        list(APPEND faults "${name}: ${include} is in ${folder}/, which ${layer}/ may not include")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(top tests bench)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${ROOT}/${top}/*)
  list(FILTER files INCLUDE REGEX "${source_regex}")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${ROOT} ${file})
    includes_of(${file} includes)
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^.(.*).$" "\\1" path "${include}")
      is_relative("${path}" relative)
      if(relative)
        list(APPEND faults "${name}: ${include} is a path from the file's own folder")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  message(FATAL_ERROR
    "${count} include(s) break the layer rule: a layer includes by the path from the source root, "
    "and only from its own folder and the layers below it")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
