# Run by cmake --install after the record is written (KURS_RECORD set
# before), for an install into the system only: the files the install
# writes into the build folder, the record and CMake's own install
# manifest (written after this, into the file made here), go to the
# folder's owner. So root may install from a user's build folder without
# leaving files there that the user's next cpack or install cannot write.
if("$ENV{DESTDIR}" STREQUAL "")
  cmake_path(GET KURS_RECORD PARENT_PATH folder)
  if(CMAKE_INSTALL_COMPONENT)
    set(manifest "${folder}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
  else()
    set(manifest "${folder}/install_manifest.txt")
  endif()
  file(TOUCH "${manifest}")
  execute_process(COMMAND chown --reference=${folder} ${KURS_RECORD} ${manifest} COMMAND_ERROR_IS_FATAL ANY)
endif()
