#!/bin/bash
# The programs built alone, as a distributor builds them: with the tests
# switched off no test library or tool is looked for, the build installs
# completely, cpack needs nothing beyond CMake and the compiler (no file
# utility), two builds in fresh folders of different paths, with the same
# SOURCE_DATE_EPOCH, give packages equal to the byte, and the uninstall
# removes exactly what an install into the system put there.
set -u
cmake=$1 cpack=$2 tree=$3 compiler=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000

# Every build here is of one copy of the tree, taken first: the tree itself
# may change while the suite runs (an edit, a checkout), and two builds of
# different sources give different packages.
source=$work/source
"$(dirname "$0")/copy_tree.sh" "$tree" "$source" || { echo "copying the tree failed"; exit 1; }

# Every program of the machine but file(1), which a plain Debian lacks; cpack
# looks in the system's folders too, so those are hidden from it.
hidden="/usr/local/sbin;/usr/local/bin;/usr/sbin;/usr/bin;/sbin;/bin"
mkdir "$work/bin"
for program in /usr/local/sbin/* /usr/local/bin/* /usr/sbin/* /usr/bin/* /sbin/* /bin/*; do
  name=${program##*/}
  [[ $name == file || -e $work/bin/$name || ! -x $program ]] || ln -s "$program" "$work/bin/$name"
done

for build in "$work/a" "$work/second-build"; do
  "$cmake" -S "$source" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$compiler" >"$work/log" 2>&1 &&
    "$cmake" --build "$build" -j 4 >>"$work/log" 2>&1 &&
    (cd "$build" && PATH=$work/bin "$cpack" -G DEB -D "CMAKE_IGNORE_PATH=$hidden" -B "$build/package") >>"$work/log" 2>&1 ||
    { echo "building in $build failed:"; cat "$work/log"; exit 1; }
done

# A configure with the tests on, on a machine without any test package (the
# system's folders hidden from every find_*), stops once, naming every
# package the tests need and both ways on.
"$cmake" -S "$source" -B "$work/bare" -DCMAKE_IGNORE_PREFIX_PATH="/usr;/" -DCMAKE_IGNORE_PATH="$hidden" \
  -DCMAKE_CXX_COMPILER="$(command -v "$compiler")" -DCMAKE_MAKE_PROGRAM="$(command -v make)" >"$work/log" 2>&1 &&
  { echo "the configure without test packages went through"; exit 1; }
for expected in pkg-config libgmp-dev libgtest-dev libbenchmark-dev libvterm-dev mandoc groff-base lintian strace \
                dpkg-dev debhelper autopkgtest build-essential cups cups-client cups-filters \
                -DBUILD_TESTING=OFF tools/run-tests; do
  grep -qF -- "$expected" "$work/log" || { echo "the configure message lacks $expected:"; cat "$work/log"; exit 1; }
done
if [[ $(grep -c 'CMake Error' "$work/log") -ne 1 ]]; then
  echo "the configure did not stop once:"; cat "$work/log"; exit 1
fi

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

# An install into the system (here below a prefix of its own), then a staged
# install and a package, which must leave its record alone. The uninstall
# removes what the install wrote, but for a file changed since, and the
# folders it made that are left empty; a file it did not install, the
# folders they lie in and the staged files stay.
prefix=$work/prefix
"$cmake" --install "$work/a" --prefix "$prefix" >"$work/log" 2>&1 &&
  DESTDIR="$work/stage2" "$cmake" --install "$work/a" --prefix /usr >>"$work/log" 2>&1 &&
  (cd "$work/a" && "$cpack" -G DEB -B "$work/package2") >>"$work/log" 2>&1 ||
  { echo "installing or packaging failed:"; cat "$work/log"; exit 1; }
echo changed >>"$prefix/share/doc/kurs/copyright"
echo other >"$prefix/bin/other"
"$cmake" --build "$work/a" --target uninstall >"$work/log" 2>&1 ||
  { echo "the uninstall failed:"; cat "$work/log"; exit 1; }
left=$(cd "$prefix" && find . | LC_ALL=C sort | tr '\n' ' ')
expected='. ./bin ./bin/other ./share ./share/doc ./share/doc/kurs ./share/doc/kurs/copyright '
if [[ $left != "$expected" ]]; then
  echo "the uninstall left [$left], not [$expected]:"; cat "$work/log"; exit 1
fi
if [[ ! -f $work/stage2/usr/bin/kurshin || ! -f $work/stage/usr/bin/kurshin ]]; then
  echo "the uninstall removed staged files"; exit 1
fi
if "$cmake" --build "$work/a" --target uninstall >"$work/log" 2>&1; then
  echo "a second uninstall found a record to act on:"; cat "$work/log"; exit 1
fi

# The folders made, and those that were there: the uninstall leaves a
# prefix as it found it. A prefix with some of the folders already (as
# /usr/local has), installed into twice; one whose parent is new as well
# (as /opt/kurs may be).
mkdir -p "$work/local/bin" "$work/local/share/man"
for prefix in "$work/local" "$work/new/opt/kurs"; do
  before=$(cd "$work" && find . -path ./a -prune -o -print | LC_ALL=C sort)
  "$cmake" --install "$work/a" --prefix "$prefix" >"$work/log" 2>&1 &&
    "$cmake" --install "$work/a" --prefix "$prefix" >>"$work/log" 2>&1 &&
    "$cmake" --build "$work/a" --target uninstall >>"$work/log" 2>&1 ||
    { echo "installing into $prefix or the uninstall failed:"; cat "$work/log"; exit 1; }
  after=$(cd "$work" && find . -path ./a -prune -o -print | LC_ALL=C sort)
  if [[ $after != "$before" ]]; then
    echo "the install into $prefix and its uninstall changed the folders:"
    diff <(echo "$before") <(echo "$after"); exit 1
  fi
done

# Root installing into the system from a user's build folder, and taking it
# out again, leaves nothing there that the user cannot write: the record
# and CMake's install manifest are the user's (nobody's, here).
if [[ $(id -u) -eq 0 ]]; then
  chown -R 65534:65534 "$work/a"
  rm -f "$work/a/install_manifest.txt"
  "$cmake" --install "$work/a" --prefix "$work/prefix3" >"$work/log" 2>&1 ||
    { echo "installing from a user's build folder failed:"; cat "$work/log"; exit 1; }
  for file in install_manifest.txt uninstall-record.txt; do
    [[ $(stat -c %u "$work/a/$file") == 65534 ]] || { echo "root's install left $file root's"; exit 1; }
  done
  "$cmake" --build "$work/a" --target uninstall >"$work/log" 2>&1 ||
    { echo "the uninstall failed:"; cat "$work/log"; exit 1; }
  rooted=$(find "$work/a" ! -user 65534)
  [[ -z $rooted ]] || { echo "root's install and uninstall left files of root's:"; echo "$rooted"; exit 1; }
fi
