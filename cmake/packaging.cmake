# Installation and the Debian package.
#
# Everything installed is named relative to the install prefix, so that
# DESTDIR and a prefix chosen at install time (cmake --install --prefix, and
# cpack's own /usr) apply to every file and link alike.

# An install into the system (no DESTDIR) first notes which of its folders
# it makes (cmake/install_folders.cmake), and at its end writes the record
# the uninstall reads (cmake/uninstall_record.cmake) and gives the build
# folder's owner what it wrote there (cmake/build_folder_owner.cmake).
set(kurs_record ${CMAKE_CURRENT_BINARY_DIR}/uninstall-record.txt)
set(kurs_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}/examples
                 ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
install(CODE "set(KURS_RECORD \"${kurs_record}\")
set(KURS_FOLDERS \"${kurs_folders}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_folders.cmake)

install(TARGETS kurshin kursher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack, cmake --install --strip) also drops the
# compilers' version notes, as Debian's own stripping does.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program kurshin kursher)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

# The manual page and the changelog are installed compressed, as Debian
# keeps them (gzip -9n: no name, no time stamp, so the bytes depend on the
# text alone). The capital names and the page's other names are relative
# symbolic links, made here in the build tree and installed as links.
find_program(KURS_GZIP gzip REQUIRED)
set(kurs_files ${CMAKE_CURRENT_BINARY_DIR}/install-files)
file(MAKE_DIRECTORY ${kurs_files}/bin ${kurs_files}/man1 ${kurs_files}/doc)
# Compresses SOURCE into FOLDER as SOURCE's name with .gz.
function(kurs_compress source folder)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${folder}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${name}
    COMMAND ${KURS_GZIP} -9nf ${folder}/${name}
    DEPENDS ${source}
    VERBATIM)
endfunction()
kurs_compress(${PROJECT_SOURCE_DIR}/doc/kurshin.1 ${kurs_files}/man1)
kurs_compress(${PROJECT_SOURCE_DIR}/debian/changelog ${kurs_files}/doc)
add_custom_target(kurs_compressed_docs ALL DEPENDS ${kurs_files}/man1/kurshin.1.gz ${kurs_files}/doc/changelog.gz)

foreach(name KURSHIN KURSHER)
  string(TOLOWER ${name} program)
  file(CREATE_LINK ${program} ${kurs_files}/bin/${name} SYMBOLIC)
endforeach()
foreach(name kursher KURSHIN KURSHER)
  file(CREATE_LINK kurshin.1.gz ${kurs_files}/man1/${name}.1.gz SYMBOLIC)
endforeach()

install(FILES ${kurs_files}/bin/KURSHIN ${kurs_files}/bin/KURSHER
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kurs_files}/man1/kurshin.1.gz
              ${kurs_files}/man1/kursher.1.gz
              ${kurs_files}/man1/KURSHIN.1.gz
              ${kurs_files}/man1/KURSHER.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kurs_files}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/faktor.ini
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Why the package's programs are not what lintian takes them for.
install(FILES ${PROJECT_SOURCE_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME kurs)

# The record for uninstalling: an install into the system itself (no
# DESTDIR) lists what it wrote, each file with its checksum or link target,
# in the build folder. A staged install (DESTDIR, cpack) writes none: its
# files are not where the paths say, and removing the staging folder
# removes them. So the record never names the files of an installed package.
# It also names the folders the install made.
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/uninstall_record.cmake)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/build_folder_owner.cmake)
# cmake --build <folder> --target uninstall removes what the last such
# install put there, and only what is still as it was installed.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DRECORD=${kurs_record} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# A distributor names themselves with -DCPACK_DEBIAN_PACKAGE_MAINTAINER=...
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kurs maintainers <kurs@example.org>")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kurs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert amounts of money between DM and EURO")
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs are static: no library to find dependencies for (and the
# scan would need the file utility).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kurshin converts an amount of DM into EURO, kursher an amount of EURO into
DM, at the rate kept in the file faktor.ini of the current directory. Each
run is one short dialogue on the terminal or on redirected input and
output. The programs are also installed as KURSHIN and KURSHER. A sample
rate file is in /usr/share/doc/kurs/examples.")
include(CPack)
