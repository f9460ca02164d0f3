# Installs BUILD_DIR into PREFIX (emptied first) and fails unless the tree
# holds what the package of a WIDTH x HEIGHT program of VERSION holds: at
# 512 x 512 the three programs, huespiral, huespiral-check and
# huespiral-paint; at any other size only the program, as
# huespiral-WIDTHxHEIGHT, so that the two packages share no file. Beside them their compressed manual pages and, in the package's
# documentation folder, the README of the installed tree, the copyright
# notice and SOURCE_DIR's CHANGELOG.md as the change log.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
if(WIDTH EQUAL 512 AND HEIGHT EQUAL 512)
  set(program huespiral)
  set(pages huespiral huespiral-check huespiral-paint)
else()
  set(program huespiral-${WIDTH}x${HEIGHT})
  set(pages ${program})
endif()
set(doc share/doc/${program})
set(expected ${doc}/README.md ${doc}/changelog.Debian.gz ${doc}/changelog.gz ${doc}/copyright)
foreach(page ${pages})
  list(APPEND expected bin/${page} share/man/man1/${page}.1.gz)
endforeach()
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected:  ${expected}")
endif()

# The pages say the size and version of the program beside them, and every
# field of their templates is filled.
math(EXPR file_bytes "54 + ${HEIGHT} * (3 * ${WIDTH} + ${WIDTH} % 4)")
foreach(page ${pages})
  execute_process(COMMAND gzip -dc ${PREFIX}/share/man/man1/${page}.1.gz OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT text MATCHES "^\\.TH [^\n]* \"huespiral ${VERSION}\" ")
    message(FATAL_ERROR "${page}.1.gz: no version ${VERSION} in its header line")
  endif()
  if(text MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "${page}.1.gz: template field ${CMAKE_MATCH_0} left unfilled")
  endif()
endforeach()
execute_process(COMMAND gzip -dc ${PREFIX}/share/man/man1/${program}.1.gz OUTPUT_VARIABLE text)
string(REGEX REPLACE "([0-9])([0-9][0-9][0-9])$" "\\1,\\2" grouped "${file_bytes}")
string(REGEX REPLACE "([0-9])([0-9][0-9][0-9]),([0-9])" "\\1,\\2,\\3" grouped "${grouped}")
foreach(line "Image size: ${WIDTH} ${HEIGHT}\n" " ${grouped} bytes each" "\n${program} \\- ")
  string(FIND "${text}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${program}.1.gz does not say \"${line}\"")
  endif()
endforeach()
file(READ ${PREFIX}/${doc}/README.md readme)
if(readme MATCHES "@[A-Z_]+@" OR readme MATCHES "\\]\\((docs|scripts)/" OR NOT readme MATCHES " ${program} && ")
  message(FATAL_ERROR "README.md: an unfilled field, a link into the source tree or not the program's name")
endif()

# The change log is the source's, whole.
execute_process(COMMAND gzip -dc ${PREFIX}/${doc}/changelog.gz OUTPUT_VARIABLE changelog RESULT_VARIABLE status)
file(READ ${SOURCE_DIR}/CHANGELOG.md source_changelog)
if(NOT status EQUAL 0 OR NOT changelog STREQUAL source_changelog)
  message(FATAL_ERROR "changelog.gz is not CHANGELOG.md compressed")
endif()
# Beside it the packaging log of the Debian revision, in Debian's format.
execute_process(COMMAND gzip -dc ${PREFIX}/${doc}/changelog.Debian.gz OUTPUT_VARIABLE debian RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT debian MATCHES "^${program} \\(${VERSION}-[0-9]+\\) stable; urgency=medium\n\n  \\* ")
  message(FATAL_ERROR "changelog.Debian.gz is not the revision's Debian change log: ${debian}")
endif()

# The installed checker and painter run and know their version.
if(program STREQUAL huespiral)
  foreach(tool huespiral-check huespiral-paint)
    execute_process(COMMAND ${PREFIX}/bin/${tool} --version RESULT_VARIABLE status OUTPUT_VARIABLE answer)
    if(NOT status EQUAL 0 OR NOT answer STREQUAL "${tool} ${VERSION}\n")
      message(FATAL_ERROR "the installed ${tool} did not answer with its version: ${status} ${answer}")
    endif()
  endforeach()
endif()
