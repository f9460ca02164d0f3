# Installs BUILD_DIR into PREFIX (emptied first) and fails unless the tree
# holds exactly the two programs, their manual pages and the README.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
file(GLOB pages RELATIVE ${CMAKE_CURRENT_LIST_DIR}/../man ${CMAKE_CURRENT_LIST_DIR}/../man/*.1)
set(expected bin/huespiral bin/huespiral-check share/doc/huespiral/README.md)
foreach(page ${pages})
  list(APPEND expected share/man/man1/${page})
endforeach()
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected:  ${expected}")
endif()
# The installed checker runs: without a file it answers with its usage.
execute_process(COMMAND ${PREFIX}/bin/huespiral-check RESULT_VARIABLE status ERROR_VARIABLE usage)
if(NOT status EQUAL 2 OR NOT usage MATCHES "usage: huespiral-check")
  message(FATAL_ERROR "the installed huespiral-check did not run: ${status} ${usage}")
endif()
