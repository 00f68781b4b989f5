# Run by cmake --install as its last step (KURS_RECORD and KURS_NEW_FOLDERS
# set before): writes the record that cmake/uninstall.cmake reads, for an
# install into the system itself only (see cmake/packaging.cmake).
if("$ENV{DESTDIR}" STREQUAL "")
  set(record "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(IS_SYMLINK "${file}")
      file(READ_SYMLINK "${file}" target)
      string(APPEND record "link ${target} ${file}\n")
    else()
      file(SHA256 "${file}" sum)
      string(APPEND record "file ${sum} ${file}\n")
    endif()
  endforeach()
  # The folders the install made, removed when the uninstall leaves them
  # empty.
  foreach(folder IN LISTS KURS_NEW_FOLDERS)
    string(APPEND record "folder - ${folder}\n")
  endforeach()
  file(WRITE "${KURS_RECORD}" "prefix ${CMAKE_INSTALL_PREFIX}\n${record}")
endif()
