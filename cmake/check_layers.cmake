# The services' folders are layers that only look down:
#   platform -> kernel -> image -> book -> gui
# A file in one of them (its tests/ included) may include its own folder's files and those of the
# layers below it, nothing above, and nothing of the rest of the tree (imaging/, runtime/, ...):
# the services know nothing of their users. Two exceptions:
#   - kernel/exception.h, the one error type, which every layer raises (the platform's codecs
#     and device context included);
#   - testing/, the test support every test program shares, which only tests may include.
# fuzz/ stands beside gui/. Quoted includes are also resolved against the including file's own
# folder, so a relative path to another folder is caught too.
#
#   cmake -DROOT=<source tree> -P cmake/check_layers.cmake
# prints each upward include and fails when there is one.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers.cmake: set ROOT to the source tree")
endif()

set(rank_platform 1)
set(rank_kernel 2)
set(rank_testing 2)
set(rank_image 3)
set(rank_book 4)
set(rank_gui 5)
set(rank_fuzz 5)
set(floor services/kernel/exception.h)

# The folders of the rest of the tree, which the services must not include.
file(GLOB top_entries RELATIVE ${ROOT} ${ROOT}/*)
set(outside)
foreach(entry IN LISTS top_entries)
  if(IS_DIRECTORY ${ROOT}/${entry} AND NOT entry MATCHES "^(services|build.*|\\..*)$")
    list(APPEND outside ${entry})
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/services/*.h ${ROOT}/services/*.cpp)
set(violations 0)
foreach(file IN LISTS files)
  if(NOT file MATCHES "^services/([^/]+)/")
    message(SEND_ERROR "${file}: a services file outside the layer folders")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  set(layer ${CMAKE_MATCH_1})
  if(NOT DEFINED rank_${layer})
    message(SEND_ERROR "${file}: services/${layer}/ is not one of the layers")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  set(rank ${rank_${layer}})
  set(is_test FALSE)
  if(file MATCHES "/tests/" OR layer STREQUAL "testing")
    set(is_test TRUE)
  endif()
  get_filename_component(folder ${file} DIRECTORY)

  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*$" "\\1;\\2" parsed
           "${line}")
    list(GET parsed 0 quote)
    list(GET parsed 1 included)
    # A quoted include names a file beside the including one first.
    if(quote STREQUAL "\"" AND EXISTS ${ROOT}/${folder}/${included})
      cmake_path(SET resolved NORMALIZE "${folder}/${included}")
      set(included ${resolved})
    endif()
    set(problem "")
    if(included MATCHES "^services/([^/]+)/")
      set(target ${CMAKE_MATCH_1})
      if(included STREQUAL floor)
        # the error type: open to every layer
      elseif(NOT DEFINED rank_${target})
        set(problem "services/${target}/ is not one of the layers")
      elseif(target STREQUAL "testing" AND NOT is_test)
        set(problem "only tests use the test support")
      elseif(rank_${target} GREATER rank)
        set(problem "${target} is above ${layer}")
      endif()
    elseif(included MATCHES "^([^/]+)/")
      if(CMAKE_MATCH_1 IN_LIST outside)
        set(problem "the services know nothing of ${CMAKE_MATCH_1}/")
      endif()
    endif()
    if(problem)
      message(SEND_ERROR "${file}: #include \"${included}\": ${problem}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the services' layers "
                      "(platform -> kernel -> image -> book -> gui)")
endif()
