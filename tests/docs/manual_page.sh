#!/bin/bash
# The manual page lints clean and, rendered, carries the programs' texts
# byte for byte (a macro that re-spaces its words would change them); its
# header and footer name the right manual and version with both formatters.
set -u
mandoc=$1 groff=$2 page=$3 version=$4

lint=$("$mandoc" -Tlint -W warning "$page" 2>&1)
status=$?
if [[ $status -ne 0 || -n $lint ]]; then
  echo "mandoc -Tlint (status $status):"; echo "$lint"; exit 1
fi

# Wide enough that no paragraph wraps; overstrikes of bold and underline removed.
text=$("$mandoc" -Tascii -O width=1000 "$page" | sed 's/.\x08//g') || exit 1

failed=0
footer=$(tail -n 1 <<<"$text")
if [[ $footer != "kurs $version "*" kurs $version" ]]; then
  echo "footer names no version $version: [$footer]"; failed=1
fi
for header in "$(head -n 1 <<<"$text")" \
              "$("$groff" -mandoc -Tascii -P-c -P-b -P-u "$page" 2>&1 | head -n 1)"; do
  if [[ ! $header =~ ^KURSHIN\(1\)\ +General\ Commands\ Manual\ +KURSHIN\(1\)$ ]]; then
    echo "wrong header: [$header]"; failed=1
  fi
done
if ! grep -qE 'File not found in line No line number in module KURSHIN  at address [0-9A-F]{4}:[0-9A-F]{4}$' <<<"$text" ||
   grep -q '0000:0000' <<<"$text"; then
  echo "no report with an address of the real form"; failed=1
fi
# The version the programs answer to --version.
if ! grep -qF -- "(\`kurshin (kurs) $version')" <<<"$text"; then
  echo "the page does not show the answer to --version of $version"; failed=1
fi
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
Hit any key to return to system
Redo from start
*Break*
run-time error R6000
- stack overflow
run-time error R6002
- floating point not loaded
printf '100\r' | kurshin
Overflow (6)
Out of memory (7)
Division by zero (11)
Type mismatch (13)
Out of string space (14)
Device timeout (24)
Device fault (25)
Out of paper (27)
Device I/O error (57)
Input past end of file (62)
Device unavailable (68)
Permission denied (70)
Disk not ready (71)
Disk-media error (72)
Path/File access error (75)
Path not found (76)
File not found (53)
NO87
/dev/lp0
LC_ALL, LC_CTYPE, LANG
TERM=dumb
KURS_PRINTER
cp /usr/share/doc/kurs/examples/faktor.ini .
/usr/local/share/doc/kurs/examples/faktor.ini
`Faktor,0,511292' reads the rate 0
echo 100 | kurshin
kurshin | less
kurshin --help | --version
The cursor is a blinking underline in overwrite mode and a blinking full block in insert mode (on the Linux console a lower half block).
TEXTS
exit $failed
