#!/bin/bash
# The programs built alone, as a distributor builds them: with the tests
# switched off no test library or tool is looked for, the build installs
# completely, and two builds in fresh folders of different paths, with the
# same SOURCE_DATE_EPOCH, give packages equal to the byte.
set -u
cmake=$1 cpack=$2 source=$3 compiler=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000

for build in "$work/a" "$work/second-build"; do
  "$cmake" -S "$source" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$compiler" >"$work/log" 2>&1 &&
    "$cmake" --build "$build" -j 4 >>"$work/log" 2>&1 &&
    (cd "$build" && "$cpack" -G DEB -B "$build/package") >>"$work/log" 2>&1 ||
    { echo "building in $build failed:"; cat "$work/log"; exit 1; }
done

# Everything installed was built: the install is complete.
DESTDIR="$work/stage" "$cmake" --install "$work/a" --prefix /usr >"$work/log" 2>&1 &&
  [[ -f $work/stage/usr/bin/kursher && -f $work/stage/usr/share/man/man1/kurshin.1.gz ]] ||
  { echo "installing the programs-only build failed:"; cat "$work/log"; exit 1; }

looked_for=$(grep -iE '^[^#/]*(gtest|gmock|benchmark|gmp|vterm|mandoc|strace|pkg_config)[^=]*=' "$work/a/CMakeCache.txt")
if [[ -n $looked_for ]]; then
  echo "the build of the programs alone looked for test tools:"; echo "$looked_for"; exit 1
fi

packages=("$work"/a/package/*.deb "$work"/second-build/package/*.deb)
if [[ ${#packages[@]} -ne 2 ]] || ! cmp "${packages[@]}"; then
  echo "the two packages differ: ${packages[*]}"
  exit 1
fi
