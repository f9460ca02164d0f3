# The manual pages, the installed tree and the Debian package, from
# HUESPIRAL_PROGRAMS and the size fields of the top CMakeLists.txt.
#
# The 512 x 512 build is the package "huespiral" with every program under its
# own name. A build of any other size is the package "huespiral-WxH" and holds
# only huespiral, installed as huespiral-WxH with its page and its own
# documentation folder: the other programs are the same at every size and
# come with "huespiral", so the two packages share no file and install side
# by side, as Debian's versioned tools do (gcc-12 beside gcc-13).
if(HUESPIRAL_WIDTH EQUAL 512 AND HUESPIRAL_HEIGHT EQUAL 512)
  set(HUESPIRAL_PACKAGE huespiral)
  set(huespiral_packaged ${HUESPIRAL_PROGRAMS})
else()
  set(HUESPIRAL_PACKAGE huespiral-${HUESPIRAL_WIDTH}x${HUESPIRAL_HEIGHT})
  set(huespiral_packaged huespiral)
endif()
# The name huespiral is installed under, for its page's name lines.
set(HUESPIRAL_PROGRAM ${HUESPIRAL_PACKAGE})
string(TOUPPER ${HUESPIRAL_PROGRAM} HUESPIRAL_PROGRAM_TITLE)

# The pages and the installed README for the size this build paints: the
# templates' @NAME@ fields filled in the build folder, where the tests and
# `man -l` read them under the programs' own names.
set(HUESPIRAL_MAN_PAGES "")
foreach(program ${HUESPIRAL_PROGRAMS})
  configure_file(man/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
  list(APPEND HUESPIRAL_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${program}.1)
endforeach()
configure_file(docs/installed-readme.md ${PROJECT_BINARY_DIR}/doc/README.md @ONLY)

# The web page and huespiral-web, which serves it on 127.0.0.1, come with
# the default package when HUESPIRAL_WEB_PAGE names the page as emscripten
# built it (scripts/package builds it); the command's page is tested with
# the others either way.
set(HUESPIRAL_WEB_PAGE "" CACHE PATH "The web page built by emscripten (build-web/web), for the default package")
configure_file(src/web/huespiral-web.py ${PROJECT_BINARY_DIR}/huespiral-web @ONLY)
configure_file(man/huespiral-web.1 ${PROJECT_BINARY_DIR}/man/huespiral-web.1 @ONLY)
list(APPEND HUESPIRAL_MAN_PAGES ${PROJECT_BINARY_DIR}/man/huespiral-web.1)
set(huespiral_web_packaged OFF)
if(HUESPIRAL_PACKAGE STREQUAL huespiral AND HUESPIRAL_WEB_PAGE)
  foreach(file index.html huespiral.js huespiral.wasm)
    if(NOT EXISTS ${HUESPIRAL_WEB_PAGE}/${file})
      message(FATAL_ERROR "HUESPIRAL_WEB_PAGE is ${HUESPIRAL_WEB_PAGE}, which holds no ${file}: build the page first "
                          "(scripts/web --build)")
    endif()
  endforeach()
  set(huespiral_web_packaged ON)
endif()

# cmake --install BUILD --prefix PREFIX: the programs, their manual pages
# and, in share/doc/PACKAGE/, the README of the installed tree, the copyright
# notice and the change log, as Debian lays them out. Pages and change log
# are compressed as Debian ships them; man reads them so.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${HUESPIRAL_PACKAGE})
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
file(READ LICENSE huespiral_licence)
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: huespiral\n\n"
     "Files: *\nCopyright: the huespiral authors\nLicense: Expat\n\n"
     "License: Expat\n")
# The licence's text indented one space, its empty lines as " .".
string(REGEX REPLACE "\n+$" "" huespiral_licence "${huespiral_licence}")
string(REPLACE "\n\n" "\n.\n" huespiral_licence "${huespiral_licence}")
string(REPLACE "\n" "\n " huespiral_licence "${huespiral_licence}")
file(APPEND ${PROJECT_BINARY_DIR}/doc/copyright " ${huespiral_licence}\n")
set(HUESPIRAL_MAINTAINER "The huespiral authors <huespiral@example.org>"
    CACHE STRING "Who the Debian package names as its maintainer")
# The change log shipped is CHANGELOG.md itself. Debian reads changelog.gz
# as its own packaging log in a package without a Debian revision, so the
# package has one (VERSION-1) and, beside the change log, the packaging log
# of that revision in Debian's format.
configure_file(CHANGELOG.md ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
set(HUESPIRAL_DEBIAN_REVISION 1)
execute_process(COMMAND date -u -R -d "${HUESPIRAL_RELEASE_DATE} 00:00:00" OUTPUT_VARIABLE huespiral_release_day
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -u -R -d "2026-12-21 00:00:00" OUTPUT_VARIABLE huespiral_1_1_day
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -u -R -d "2026-12-20 00:00:00" OUTPUT_VARIABLE huespiral_first_day
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE ${PROJECT_BINARY_DIR}/doc/changelog.Debian
     "${HUESPIRAL_PACKAGE} (${PROJECT_VERSION}-${HUESPIRAL_DEBIAN_REVISION}) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}, packaged with CPack; changelog.gz says what it changes.\n\n"
     " -- ${HUESPIRAL_MAINTAINER}  ${huespiral_release_day}\n\n"
     "${HUESPIRAL_PACKAGE} (1.1.0-1) stable; urgency=medium\n\n"
     "  * Release 1.1.0, packaged with CPack; changelog.gz says what it changes.\n\n"
     " -- ${HUESPIRAL_MAINTAINER}  ${huespiral_1_1_day}\n\n"
     "${HUESPIRAL_PACKAGE} (1.0.0) stable; urgency=medium\n\n"
     "  * Release 1.0.0, the first package, without a Debian revision.\n\n"
     " -- ${HUESPIRAL_MAINTAINER}  ${huespiral_first_day}\n")
find_program(HUESPIRAL_GZIP gzip REQUIRED)
foreach(file ${HUESPIRAL_MAN_PAGES} ${PROJECT_BINARY_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
  # -n: no name or time stamp, so the same page gives the same bytes.
  execute_process(COMMAND ${HUESPIRAL_GZIP} -9nkf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endforeach()
foreach(program ${huespiral_packaged})
  if(program STREQUAL huespiral AND NOT HUESPIRAL_PROGRAM STREQUAL huespiral)
    # Installed under the size's name. Only targets are stripped by
    # `cmake --install --strip` and CPack, so this copy is stripped here.
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${HUESPIRAL_PROGRAM})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${HUESPIRAL_PROGRAM}\")
endif()")
  else()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  set(page ${program})
  if(program STREQUAL huespiral)
    set(page ${HUESPIRAL_PROGRAM})
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 RENAME ${page}.1.gz)
endforeach()
if(huespiral_web_packaged)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/huespiral-web DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/huespiral-web.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The module comes out of the linker executable; a page's files are read,
  # never run.
  install(DIRECTORY ${HUESPIRAL_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/huespiral/web
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES ${PROJECT_BINARY_DIR}/doc/README.md ${PROJECT_BINARY_DIR}/doc/copyright
              ${PROJECT_BINARY_DIR}/doc/changelog.gz ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB (scripts/package): dist/PACKAGE_VERSION_ARCH.deb, the
# programs stripped, the libraries they need found from the binaries. With
# SOURCE_DATE_EPOCH set, every time stamp in it is that time.
set(CPACK_PACKAGE_NAME ${HUESPIRAL_PACKAGE})
set(CPACK_PACKAGE_VENDOR "the huespiral authors")
set(CPACK_PACKAGE_CONTACT "${HUESPIRAL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HUESPIRAL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis, then lines of at most 80 characters at any canvas size.
if(HUESPIRAL_PACKAGE STREQUAL huespiral)
  set(huespiral_about
      "images/. huespiral-check tells whether a BMP or PNG picture uses every\n"
      "palette colour at most once, and which seed painted it.\n"
      "huespiral-paint paints any seed at any size, with any number of frames.")
  if(huespiral_web_packaged)
    # huespiral-web is a Python program, served by python3's http.server.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
    list(APPEND huespiral_about
         "\nhuespiral-web serves a web page, on 127.0.0.1 only, in which the same\n"
         "painter runs in the browser, compiled to WebAssembly.")
  endif()
else()
  # The checker comes with the default package, wanted beside this one.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS huespiral)
  set(huespiral_about
      "images/. The checker, huespiral-check, comes with the package\n"
      "huespiral.")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "paints a picture that uses every colour of its palette once\n"
    "${HUESPIRAL_PROGRAM} paints a ${HUESPIRAL_WIDTH} x ${HUESPIRAL_HEIGHT} picture in which every one of its\n"
    "${huespiral_pixels} pixels has a different colour of a ${huespiral_levels}-level-per-channel\n"
    "palette. The picture grows from 100 random seed pixels along a noisy\n"
    "spiral from the centre, each new pixel taking a remaining colour close\n"
    "to the average of its neighbours. It writes ten BMP snapshots into\n"
    ${huespiral_about})
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
include(CPack)
