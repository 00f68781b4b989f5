#!/bin/bash
# The guides name what exists: every fuzz target the developers' guide
# names is a target the fuzz build makes, under the name it makes it, and
# every one is named; every file of the source tree that the README, a
# guide or a benchmark's notes point to is there.
set -u
source=$1
cd "$source" || exit 1
failed=0
named=$(grep -ohE 'build-fuzz/fuzz/[a-z_]+/[a-z_]+' doc/developers.md README.md | grep -v '/corpus$' | sort -u)
built=$(for list in fuzz/*/CMakeLists.txt; do
          area=${list#fuzz/}; area=${area%/CMakeLists.txt}
          sed -nE "s|^add_executable\(([a-z_]+) .*|build-fuzz/fuzz/$area/\1|p" "$list"
        done | sort -u)
if [[ $named != "$built" ]]; then
  echo "fuzz targets named:"; echo "$named"; echo "fuzz targets built:"; echo "$built"; failed=1
fi
# A layer's public header may be named as it is included (frame/runtime.h
# for frame/include/frame/runtime.h).
layers='base|numbers|keys|text_console|frame|converter'
for path in $(grep -ohE "\`(doc|tools|examples|debian|cmake|bench|fuzz|tests|$layers)/[A-Za-z0-9_./-]*[A-Za-z0-9_]\`" \
                README.md doc/*.md bench/*/README.md | tr -d '`' | sort -u); do
  [[ $path == *'<'* || -e $path || ( $path =~ ^($layers)/ && -e ${path%%/*}/include/$path ) ]] ||
    { echo "named but missing: $path"; failed=1; }
done
exit $failed
