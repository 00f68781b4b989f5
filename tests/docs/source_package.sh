#!/bin/bash
# The Debian source package, built as a maintainer builds it: a copy of the
# source tree (dpkg-buildpackage writes beside the tree, so the copy lies in
# a folder of its own, OUT), then dpkg-buildpackage -us -uc and lintian on
# the source and the binary packages. autopkgtest then runs the package's
# own test on the installed package (as root, and only on a machine where
# kurs is not installed already: the test installs it and removes it after).
# With a fourth argument, a Debian architecture, the build is a cross build
# for it (dpkg-buildpackage --host-arch), skipped without its cross compiler;
# the compilers named in CC and CXX as a cross build expects them.
set -u
source=$1 out=$2 what=$3 host_arch=${4:-}
build_options=()
if [[ -n $host_arch ]]; then
  gnu_type=$(dpkg-architecture -a"$host_arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  command -v "$gnu_type-g++" >/dev/null || { echo "skipped: no $gnu_type-g++ (crossbuild-essential-$host_arch)"; exit 77; }
  export CC=$gnu_type-gcc CXX=$gnu_type-g++
  build_options=(--host-arch "$host_arch")
fi
case $what in
build)
  rm -rf "$out"
  "$(dirname "$0")/copy_tree.sh" "$source" "$out/kurs" || { echo "copying the tree failed"; exit 1; }
  # Build folders, as a developer's tree has them: none enters the source
  # package.
  for folder in build build-release build-fuzz out; do
    mkdir -p "$out/kurs/$folder/sub"
    echo stray >"$out/kurs/$folder/sub/CMakeCache.txt"
  done
  (cd "$out/kurs" && dpkg-buildpackage "${build_options[@]}" -us -uc) >"$out/build.log" 2>&1 ||
    { echo "dpkg-buildpackage failed:"; cat "$out/build.log"; exit 1; }
  if tar -tf "$out"/kurs_*.tar.xz | grep -E '^kurs/(build|build-[^/]*|out)/'; then
    echo "build folders entered the source package (above)"; exit 1
  fi
  # Warnings of the build are faults too (but dh's own CMake options that the
  # project does not use, and lintian's words on root).
  if grep -i 'warning' "$out/build.log" | grep -v '^CMake Warning:$'; then
    echo "the build warns (above)"; exit 1
  fi
  changes=("$out"/kurs_*.changes)
  lintian --pedantic --fail-on error,warning,info,pedantic "${changes[0]}" 2>&1 |
    grep -v '^running with root privileges is not recommended!$'
  [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "lintian found the above"; exit 1; }
  ;;
autopkgtest)
  [[ $(id -u) -eq 0 ]] || { echo "skipped: autopkgtest installs the package, which needs root"; exit 77; }
  if dpkg-query -W -f='${Status}' kurs 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: kurs is installed on this machine already"; exit 77
  fi
  trap 'dpkg --purge kurs >/dev/null 2>&1' EXIT
  changes=("$out"/kurs_*.changes)
  autopkgtest "${changes[0]}" -- null >"$out/autopkgtest.log" 2>&1 ||
    { echo "autopkgtest failed:"; cat "$out/autopkgtest.log"; exit 1; }
  grep -E '^sample +PASS' "$out/autopkgtest.log"
  ;;
esac
