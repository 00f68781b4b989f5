#!/bin/bash
# The manual page lints clean and, rendered, carries the programs' texts
# byte for byte (a macro that re-spaces its words would change them).
set -u
mandoc=$1 page=$2

lint=$("$mandoc" -Tlint -W warning "$page" 2>&1)
status=$?
if [[ $status -ne 0 || -n $lint ]]; then
  echo "mandoc -Tlint (status $status):"; echo "$lint"; exit 1
fi

# Wide enough that no paragraph wraps; overstrikes of bold and underline removed.
text=$("$mandoc" -Tascii -O width=1000 "$page" | sed 's/.\x08//g') || exit 1

failed=0
while IFS= read -r expected; do
  if ! grep -qF -- "$expected" <<<"$text"; then
    echo "missing from the rendered page: [$expected]"; failed=1
  fi
done <<'TEXTS'
Umrechnung DM in EURO
Umrechnung EURO in DM
Bitte Betrag in DM eingeben: 100
Bitte Betrag in EURO eingeben: 100
 100 DM sind 51.1292 EURO
 100 EURO sind 195.583 DM
Umrechnungsfaktor ( 2.5 ) stimmt nicht !!!
Umrechnungsfaktor (-3 ) stimmt nicht !!!
Umrechnungsfaktor ( r ) stimmt nicht !!!
File not found in line No line number in module KURSHIN  at address 
Hit any key to return to system
Redo from start
*Break*
run-time error R6000
- stack overflow
run-time error R6002
- floating point not loaded
printf '100\r' | kurshin
Overflow
Out of memory
Division by zero
Type mismatch
Out of string space
Device timeout
Device fault
Out of paper
Device I/O error
Input past end of file
Device unavailable
Permission denied
Disk not ready
Disk-media error
Path/File access error
Path not found
NO87
/dev/lp0
TEXTS
exit $failed
