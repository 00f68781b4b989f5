#!/bin/sh
# One foreign architecture, as Debian's cross compilers build it and
# qemu-user runs it (the kernel need not know the format: each program is
# started through qemu-ARCH-static, named in the cross build's cache):
#   1. the programs and the pure layers' unit tests cross-built, warnings
#      as errors, with GMP of the architecture's own (its development
#      package unpacked, not installed) for the exact references;
#   2. the unit tests run, the conversions checked against the references;
#   3. the programs' redirected runs, byte for byte what the native programs
#      write for the same rate file and input (error addresses masked: they
#      are places in the code, which differs between architectures);
#   4. the programs built with the cross compiler named alone, as CXX.
#
#   cross_check.sh ARCH SOURCE_DIR WORK_DIR NATIVE_KURSHIN NATIVE_KURSHER
set -eu
arch=$1 source_dir=$2 work=$3 native_kurshin=$4 native_kursher=$5
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
mkdir -p "$work"
gnu_type=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
if ! command -v "$gnu_type-g++" > /dev/null; then
    echo "$arch: skipped, no $gnu_type-g++ (crossbuild-essential-$arch)"
    exit 77
fi

# 1. GMP, fetched once per build folder through apt with lists of its own,
# so that the machine's package configuration is left as it is.
gmp=$work/gmp
if [ ! -f "$gmp/usr/include/gmp.h" ]; then
    apt_dir=$work/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
    set -- -q -o APT::Architectures::="$arch" -o Dir::State::Lists="$apt_dir/lists" \
        -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root
    apt-get "$@" update > "$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log"; exit 1; }
    (cd "$apt_dir/debs" && apt-get "$@" download "libgmp-dev:$arch") > "$apt_dir/download.log" 2>&1 ||
        { cat "$apt_dir/download.log"; exit 1; }
    rm -rf "$gmp"
    dpkg-deb -x "$apt_dir"/debs/libgmp-dev_*_"$arch".deb "$gmp"
    # gmp.h sits in the multiarch folder, which the cross compilers do not search.
    cp "$gmp/usr/include/$multiarch/gmp.h" "$gmp/usr/include/gmp.h"
fi

build=$work/build
PKG_CONFIG_LIBDIR=$gmp/usr/lib/$multiarch/pkgconfig PKG_CONFIG_SYSROOT_DIR=$gmp \
    cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/debian_cross.cmake" \
    -DKURS_HOST_ARCH="$arch" -DKURS_PURE_TESTS=ON -DKURS_WERROR=ON -DCMAKE_BUILD_TYPE=Release > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j3 > "$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
qemu=$(sed -n 's/^KURS_QEMU:FILEPATH=//p' "$build/CMakeCache.txt")
if [ ! -x "$qemu" ]; then
    echo "$arch: skipped, no qemu-user-static"
    exit 77
fi

# 2. The key reader's tests use a pseudo-terminal of the text console's,
# not a pure layer, and qemu-user does not carry its hang-up through.
ctest --test-dir "$build" -j3 -E '^KeyReader\.' --output-on-failure > "$work/unit.log" 2>&1 ||
    { grep -v "Passed" "$work/unit.log" | tail -60; exit 1; }
echo "$arch: $(grep 'tests passed' "$work/unit.log")"

# 3. The runs, natively and on the foreign architecture.
foreign_programs=$build/converter
failures=0
runs=0
# run SIDE PROGRAM RATE_FILE_NAME RATE_BYTES INPUT: in a fresh folder; the
# rate file's and the input's bytes with printf's backslash escapes.
run() {
    dir=$work/runs/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ -n "$3" ]; then printf %b "$4" > "$dir/$3"; fi
    printf %b "$5" > "$dir/input"
    case $1 in
    native) set -- "$2" ;;
    foreign) set -- "$qemu" "$foreign_programs/$2" ;;
    esac
    status=0
    (cd "$dir" && "$@" < input > output 2>&1) || status=$?
    sed -E 's/at address [0-9A-F]{4}:[0-9A-F]{4}/at address XXXX:XXXX/' "$dir/output" > "$dir/masked"
    echo "status $status" >> "$dir/masked"
}
# same NAME PROGRAM RATE_FILE_NAME RATE_BYTES INPUT
same() {
    name=$1
    shift
    case $1 in kurshin) native=$native_kurshin ;; *) native=$native_kursher ;; esac
    run native "$native" "$2" "$3" "$4"
    run foreign "$1" "$2" "$3" "$4"
    runs=$((runs + 1))
    if ! cmp -s "$work/runs/native/masked" "$work/runs/foreign/masked"; then
        failures=$((failures + 1))
        echo "$arch: $name: differs from the native run"
        diff "$work/runs/native/masked" "$work/runs/foreign/masked" | head -10 || true
    fi
}

# Amounts over the whole range of singles and of the number syntax, both ways.
for amount in 100 0 -5 1 0.1 7.5E-3 123456.7 9999999 9999999.5 16777217 1E+7 1E-45 1.401298E-45 \
    1.17549435E-38 3.402823E+38 3.4028236E+38 1E-46 -2.5E+37 .000001234 12345678901234567890 \
    1D5 1.5d-3 65535! 2# '&H7FFF' '&O777' '&H10000' 1E 1E+ - . 'abc' '12 34' '1,5' \
    '0.0000000000000000000000000000000000000000000011' '1'; do
    for program in kurshin kursher; do
        same "$program $amount" $program faktor.ini 'Faktor,0.511292\r\n' "$amount\r\n"
    done
done
same "rate 0.1 refused" kurshin faktor.ini 'Faktor,0.1\r\n' '100\r\n'
same "rate above 2 refused" kursher faktor.ini 'Faktor,2.0000002\r\n' '100\r\n'
same "rate in quotes" kursher faktor.ini '"Faktor, rate",1.95583\r\n' '100\r\n'
same "product too large" kurshin faktor.ini 'Faktor,2\r\n' '3E+38\r\n'
same "product rounding down to the largest single" kurshin faktor.ini 'Faktor,1.001\r\n' '3.399424E38\r\n'
same "quotient too large" kursher faktor.ini 'Faktor,0.11\r\n' '1E+38\r\n'
same "division by rate 0" kursher faktor.ini 'Faktor,0\r\n' '5\r\n'
same "no rate file" kurshin '' '' '100\r\n'
# The rate file found whatever the case of its name: a listing of the
# folder, with the file system's 64-bit offsets on 32-bit targets.
same "rate file in capitals" kurshin FAKTOR.INI 'Faktor,0.5\r\n' '100\r\n'
same "rate file in mixed case" kursher Faktor.Ini 'Faktor,0.5\r\n' '100\r\n'
# A rate file over 2 GiB (sparse): its size does not fit 32 bits.
run native "$native_kurshin" faktor.ini 'Faktor,0.5\r\n' '100\r\n'
truncate -s 3G "$work/runs/native/faktor.ini"
(cd "$work/runs/native" && "$native_kurshin" < input > output 2>&1) || true
cp "$work/runs/native/output" "$work/runs/native_large"
run foreign kurshin faktor.ini 'Faktor,0.5\r\n' '100\r\n'
truncate -s 3G "$work/runs/foreign/faktor.ini"
(cd "$work/runs/foreign" && "$qemu" "$foreign_programs/kurshin" < input > output 2>&1) || true
runs=$((runs + 1))
if ! grep -q "100 DM sind 50 EURO" "$work/runs/foreign/output" ||
    ! cmp -s "$work/runs/native_large" "$work/runs/foreign/output"; then
    failures=$((failures + 1))
    echo "$arch: rate file over 2 GiB:"
    cat "$work/runs/foreign/output"
fi

# 4. The compiler alone names the target: the programs configured with CXX
# set and no toolchain file, where CMake takes the build machine's processor
# for the target's.
plain=$work/plain
CXX=$gnu_type-g++ cmake -S "$source_dir" -B "$plain" -DBUILD_TESTING=OFF -DKURS_WERROR=ON > "$work/plain.log" 2>&1 &&
    cmake --build "$plain" -j3 >> "$work/plain.log" 2>&1 || { tail -30 "$work/plain.log"; exit 1; }
foreign_programs=$plain/converter
same "compiler alone: worked run" kurshin faktor.ini 'Faktor,0.511292\r\n' '100\r\n'
same "compiler alone: an error" kursher faktor.ini 'Faktor,0\r\n' '5\r\n'
rm -rf "$work/runs"

echo "$arch: $runs runs, $failures differing from the native ones"
[ "$failures" -eq 0 ]
