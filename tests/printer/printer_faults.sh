#!/bin/bash
# Faults a real printer reports, injected into the printer's writes.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
strace -f -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
export KURS_PRINTER=$dir/print.txt
failed=0
check() {  # errno expected-error
    strace -f -qq -o /dev/null -e trace=write -e inject=write:error="$1" "$probe" x
    local got=$?
    if [[ $got != "$2" ]]; then echo "write failing with $1: error $got, expected $2"; failed=1; fi
}
check EIO 25
check ENOSPC 27
check ETIMEDOUT 24
check EBUSY 24
check EACCES 57
check EFBIG 57
exit $failed
