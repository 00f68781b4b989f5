# Removes what the last install into the system (no DESTDIR) wrote, as its
# record in the build folder lists it: a file only while it lies below that
# install's prefix and still has the checksum it was installed with (or,
# for a link, the same target), so that files a package or the user put
# there since are left alone. Then the folders that install made, those of
# them left empty, deepest first, and the record.
# cmake -DRECORD=<build>/uninstall-record.txt -P uninstall.cmake
if(NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "Nothing to uninstall: ${RECORD} is missing (no cmake --install into the system from this build).")
endif()
file(STRINGS "${RECORD}" lines)
list(POP_FRONT lines first)
string(REGEX REPLACE "^prefix " "" prefix "${first}")
set(folders)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(file|link|folder) ([^ ]+) (/.+)$")
    message(FATAL_ERROR "${RECORD}: unreadable line: ${line}")
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(expected ${CMAKE_MATCH_2})
  set(path ${CMAKE_MATCH_3})
  if(kind STREQUAL "folder")
    list(APPEND folders "${path}")
    continue()
  endif()
  cmake_path(IS_PREFIX prefix "${path}" NORMALIZE below)
  set(same FALSE)
  if(below AND kind STREQUAL "link" AND IS_SYMLINK "${path}")
    file(READ_SYMLINK "${path}" target)
    if(target STREQUAL expected)
      set(same TRUE)
    endif()
  elseif(below AND kind STREQUAL "file" AND EXISTS "${path}" AND NOT IS_SYMLINK "${path}"
         AND NOT IS_DIRECTORY "${path}")
    file(SHA256 "${path}" sum)
    if(sum STREQUAL expected)
      set(same TRUE)
    endif()
  endif()
  if(same)
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  elseif(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Kept, changed since it was installed: ${path}")
  endif()
endforeach()
# A folder the install made goes when nothing is left in it; one that was
# there before stays, empty or not. The longer path first: a folder before
# the one it lies in.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}" AND NOT left)
    message(STATUS "Removing the folder: ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
file(REMOVE "${RECORD}")
