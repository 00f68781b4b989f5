#!/bin/bash
# Copies the source tree TREE into the folder DEST as it stands now: in a
# git work tree the files git knows or would add (build folders and the
# like left out), otherwise everything but build folders.
# copy_tree.sh TREE DEST
set -euo pipefail
tree=$1 dest=$2
mkdir -p "$dest"
if git -C "$tree" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$tree" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$dest"
else
  tar -C "$tree" --exclude='./build*' -cf - . | tar -xf - -C "$dest"
fi
