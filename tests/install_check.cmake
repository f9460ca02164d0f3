# Installs BUILD_DIR into PREFIX (emptied first) and fails unless the tree
# holds exactly the three programs, their compressed manual pages, the README
# of the installed tree, the copyright notice and the change log, and the
# pages and README are those of a WIDTH x HEIGHT program of VERSION.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected bin/huespiral bin/huespiral-check bin/huespiral-paint share/doc/huespiral/README.md
             share/doc/huespiral/changelog.gz share/doc/huespiral/copyright share/man/man1/huespiral-check.1.gz
             share/man/man1/huespiral-paint.1.gz share/man/man1/huespiral.1.gz)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected:  ${expected}")
endif()

# The pages say the size and version of the program beside them, and every
# field of their templates is filled.
math(EXPR file_bytes "54 + ${HEIGHT} * (3 * ${WIDTH} + ${WIDTH} % 4)")
foreach(page huespiral huespiral-check huespiral-paint)
  execute_process(COMMAND gzip -dc ${PREFIX}/share/man/man1/${page}.1.gz OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT text MATCHES "^\\.TH [^\n]* \"huespiral ${VERSION}\" ")
    message(FATAL_ERROR "${page}.1.gz: no version ${VERSION} in its header line")
  endif()
  if(text MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "${page}.1.gz: template field ${CMAKE_MATCH_0} left unfilled")
  endif()
endforeach()
execute_process(COMMAND gzip -dc ${PREFIX}/share/man/man1/huespiral.1.gz OUTPUT_VARIABLE text)
string(REGEX REPLACE "([0-9])([0-9][0-9][0-9])$" "\\1,\\2" grouped "${file_bytes}")
string(REGEX REPLACE "([0-9])([0-9][0-9][0-9]),([0-9])" "\\1,\\2,\\3" grouped "${grouped}")
foreach(line "Image size: ${WIDTH} ${HEIGHT}\n" " ${grouped} bytes each")
  string(FIND "${text}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "huespiral.1.gz does not say \"${line}\"")
  endif()
endforeach()
file(READ ${PREFIX}/share/doc/huespiral/README.md readme)
if(readme MATCHES "@[A-Z_]+@" OR readme MATCHES "\\]\\((docs|scripts)/")
  message(FATAL_ERROR "README.md: an unfilled field or a link into the source tree")
endif()

# The installed checker and painter run and know their version.
foreach(program huespiral-check huespiral-paint)
  execute_process(COMMAND ${PREFIX}/bin/${program} --version RESULT_VARIABLE status OUTPUT_VARIABLE answer)
  if(NOT status EQUAL 0 OR NOT answer STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "the installed ${program} did not answer with its version: ${status} ${answer}")
  endif()
endforeach()
