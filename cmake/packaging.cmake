# Installation and the Debian package.
#
# Everything installed is named relative to the install prefix, so that
# DESTDIR and a prefix chosen at install time (cmake --install --prefix, and
# cpack's own /usr) apply to every file and link alike.

install(TARGETS kurshin kursher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The capital names and the page's other names are relative symbolic links,
# made here in the build tree and installed as links.
set(kurs_links ${CMAKE_CURRENT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${kurs_links}/bin ${kurs_links}/man1)
foreach(name KURSHIN KURSHER)
  string(TOLOWER ${name} program)
  file(CREATE_LINK ${program} ${kurs_links}/bin/${name} SYMBOLIC)
endforeach()
foreach(name kursher KURSHIN KURSHER)
  file(CREATE_LINK kurshin.1 ${kurs_links}/man1/${name}.1 SYMBOLIC)
endforeach()

install(FILES ${kurs_links}/bin/KURSHIN ${kurs_links}/bin/KURSHER
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/kurshin.1
              ${kurs_links}/man1/kursher.1
              ${kurs_links}/man1/KURSHIN.1
              ${kurs_links}/man1/KURSHER.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/examples/faktor.ini
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(KURS_PACKAGE_MAINTAINER "kurs maintainers <kurs@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kurs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert amounts of money between DM and EURO")
set(CPACK_PACKAGE_CONTACT "${KURS_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KURS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kurshin converts an amount of DM into EURO, kursher an amount of EURO into
DM, at the rate kept in the file faktor.ini of the current directory. Each
run is one short dialogue on the terminal or on redirected input and
output. The programs are also installed as KURSHIN and KURSHER.")
include(CPack)
