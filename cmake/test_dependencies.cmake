# What the tests, benchmarks and tools need, looked for all at once before
# any of them is configured: a configure without them stops with one
# message that names every missing package and both ways on, instead of
# failing at the first find_package and then at the next.
#
# kurs_check_test_dependencies(FUZZ) checks only what the fuzz build needs.

# Adds the Debian package PACKAGE to the missing list unless FOUND is true.
macro(kurs_need found package)
  if(NOT ${found})
    list(APPEND kurs_missing_packages ${package})
  endif()
endmacro()

# A library is there when its header and its library file are.
macro(kurs_need_library name header library package)
  find_path(KURS_${name}_INCLUDE ${header})
  find_library(KURS_${name}_LIBRARY ${library})
  if(KURS_${name}_INCLUDE AND KURS_${name}_LIBRARY)
    set(kurs_${name}_found TRUE)
  else()
    set(kurs_${name}_found FALSE)
  endif()
  kurs_need(kurs_${name}_found ${package})
endmacro()

macro(kurs_need_program name program package)
  find_program(KURS_${name}_PROGRAM ${program})
  kurs_need(KURS_${name}_PROGRAM ${package})
endmacro()

function(kurs_check_test_dependencies)
  set(kurs_missing_packages)
  find_program(PKG_CONFIG_EXECUTABLE NAMES pkg-config pkgconf)
  kurs_need(PKG_CONFIG_EXECUTABLE pkg-config)
  kurs_need_library(GMP gmp.h gmp libgmp-dev)
  kurs_need_library(GMPXX gmpxx.h gmpxx libgmp-dev)
  if(NOT ARGV0 STREQUAL "FUZZ")
    find_package(GTest QUIET)
    kurs_need(GTest_FOUND libgtest-dev)
    find_package(benchmark QUIET)
    kurs_need(benchmark_FOUND libbenchmark-dev)
    kurs_need_library(VTERM vterm.h vterm libvterm-dev)
    kurs_need_program(MANDOC mandoc mandoc)
    kurs_need_program(GROFF groff groff-base)
    kurs_need_program(LINTIAN lintian lintian)
    kurs_need_program(STRACE strace strace)
    kurs_need_program(DPKG_BUILDPACKAGE dpkg-buildpackage dpkg-dev)
    kurs_need_program(DH dh debhelper)
    kurs_need_program(AUTOPKGTEST autopkgtest autopkgtest)
    # The printer echo's spooler: a scheduler of the tests' own, the
    # spooler's programs, and the text printer's driver.
    kurs_need_program(CUPSD cupsd cups)
    kurs_need_program(LP lp cups-client)
    find_file(KURS_TEXT_DRIVER cupsfilters.drv PATH_SUFFIXES share/cups/drv)
    kurs_need(KURS_TEXT_DRIVER cups-filters)
    # dpkg-buildpackage insists on it.
    find_file(KURS_BUILD_ESSENTIAL list PATH_SUFFIXES share/build-essential)
    kurs_need(KURS_BUILD_ESSENTIAL build-essential)
  endif()
  list(REMOVE_DUPLICATES kurs_missing_packages)
  if(kurs_missing_packages)
    list(JOIN kurs_missing_packages " " missing)
    # Indented lines are shown as they stand: commands to copy.
    message(FATAL_ERROR
      "The tests need these Debian packages, which are missing:\n"
      "  ${missing}\n"
      "Build the programs alone, which needs none of them:\n"
      "  cmake -S ${PROJECT_SOURCE_DIR} -B ${PROJECT_BINARY_DIR} -DBUILD_TESTING=OFF\n"
      "or install them, as root, and configure again:\n"
      "  apt-get install ${missing}\n"
      "or let tools/run-tests install everything the whole suite needs, build it and run it:\n"
      "  ${PROJECT_SOURCE_DIR}/tools/run-tests")
  endif()
endfunction()
