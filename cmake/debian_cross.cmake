# A cross build with Debian's cross toolchains (crossbuild-essential-ARCH):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/debian_cross.cmake -DKURS_HOST_ARCH=arm64
# KURS_HOST_ARCH is a Debian architecture name; the compilers are that
# architecture's GNU triplet's, and programs built for it run (in the
# tests, at the tests' discovery) through qemu-user-static where that is
# installed, whether or not the kernel has it registered.
set(CMAKE_SYSTEM_NAME Linux)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KURS_HOST_ARCH)
if(NOT KURS_HOST_ARCH)
  message(FATAL_ERROR "KURS_HOST_ARCH (a Debian architecture name, e.g. arm64) is not set")
endif()
function(kurs_host_architecture_value variable result)
  execute_process(COMMAND dpkg-architecture -a${KURS_HOST_ARCH} -q${variable}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT value)
    message(FATAL_ERROR "dpkg-architecture knows no architecture ${KURS_HOST_ARCH}")
  endif()
  set(${result} ${value} PARENT_SCOPE)
endfunction()
kurs_host_architecture_value(DEB_HOST_GNU_TYPE triplet)
kurs_host_architecture_value(DEB_HOST_GNU_CPU gnu_cpu)
set(CMAKE_SYSTEM_PROCESSOR ${gnu_cpu})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_ASM_COMPILER ${triplet}-gcc)
find_program(KURS_CROSS_PKG_CONFIG ${triplet}-pkg-config)
if(KURS_CROSS_PKG_CONFIG)
  set(PKG_CONFIG_EXECUTABLE ${KURS_CROSS_PKG_CONFIG} CACHE FILEPATH "pkg-config for ${KURS_HOST_ARCH}")
endif()
# qemu's names for the processors where they are not the GNU ones.
set(qemu_cpu ${gnu_cpu})
if(gnu_cpu MATCHES "^i[3-6]86$")
  set(qemu_cpu i386)
elseif(gnu_cpu STREQUAL "powerpc64le")
  set(qemu_cpu ppc64le)
elseif(gnu_cpu MATCHES "^arm")
  set(qemu_cpu arm)
endif()
find_program(KURS_QEMU NAMES qemu-${qemu_cpu}-static qemu-${qemu_cpu})
if(KURS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KURS_QEMU})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
