#!/bin/bash
# Every run-time error that a failure on the rate file's road, the entry or
# the conversion can give on Linux, provoked in the real programs (real
# faults where the host allows, strace injection elsewhere), with its exact
# report in redirected output. The rate file must stay as it was.
set -u
kurshin=$(realpath "$1") kursher=$(realpath "$2")
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
passed=0 failed=0
record=$'Faktor,0.5\r\n'
banner_in=$'\r\nUmrechnung DM in EURO\r\n'
banner_er=$'\r\nUmrechnung EURO in DM\r\n'
prompt_in='Bitte Betrag in DM eingeben: '
prompt_er='Bitte Betrag in EURO eingeben: '

# The exit status that ends a run with each message.
declare -A number_of=(
  ["Overflow"]=6 ["Out of memory"]=7 ["Division by zero"]=11 ["Type mismatch"]=13
  ["Out of string space"]=14 ["File not found"]=53 ["Device I/O error"]=57
  ["Input past end of file"]=62 ["Device unavailable"]=68 ["Permission denied"]=70
  ["Disk not ready"]=71 ["Disk-media error"]=72 ["Path/File access error"]=75 ["Path not found"]=76)

# The report of MESSAGE in MODULE, in REPLY (the address by its form); the
# run then ends with the message's number, kept in WANT.
report() {
  printf -v REPLY '\r\n%s in line No line number in module %s  at address XXXX:XXXX\r\n' "$1" "$2"
  WANT=${number_of[$1]}
}

# check NAME EXPECTED-STDOUT PROGRAM CONTENT INPUT [COMMAND PREFIX...]
# CONTENT "-" leaves the directory without a rate file; "/" makes it a
# directory. The rate file is stored under the name in `stored`.
stored=faktor.ini
check() {
  local name=$1 expected=$2 program=$3 content=$4 input=$5
  shift 5
  local dir got before="" after=""
  dir=$(mktemp -d)
  case $content in
    -) ;;
    /) mkdir "$dir/faktor.ini" ;;
    *) printf '%s' "$content" >"$dir/$stored"
       touch -d '2001-02-03 04:05:06' "$dir/$stored"
       before=$(stat -c '%y %s' "$dir/$stored"; sha256sum <"$dir/$stored") ;;
  esac
  (cd "$dir" && printf '%s' "$input" | "$@" "$program" >"$dir/out" 2>/dev/null)
  local status=$?
  [[ -f $dir/$stored ]] && after=$(stat -c '%y %s' "$dir/$stored"; sha256sum <"$dir/$stored")
  got=$(sed -E 's/at address [0-9A-F]{4}:[0-9A-F]{4}\r$/at address XXXX:XXXX\r/' "$dir/out"; printf .)
  if [[ $got == "$expected." && $status == "$WANT" && $before == "$after" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name (status $status, not $WANT)"
    diff <(printf '%s' "$expected" | od -c) <(printf '%s' "${got%.}" | od -c) | head -8
    [[ $before == "$after" ]] || echo "  the rate file changed"
  fi
  rm -rf "$dir"
}

in_fault() { report "$2" KURSHIN; check "$1" "$banner_in$REPLY" "$kurshin" "$3" "" "${@:4}"; }
inject() { local what=$1 message=$2; shift 2; in_fault "$what" "$message" "$record" strace -qq -o /dev/null "$@"; }
# The calls a C library may open a file by (strace's ? takes a name this
# architecture lacks for none).
open='?open,openat,?openat2'

# Opening, reading and closing the rate file.
in_fault "missing file" "File not found" -
in_fault "a directory of that name" "Path/File access error" /
report "Device unavailable" KURSHIN
check "vanished current directory" "$banner_in$REPLY" "$kurshin" - "" \
  bash -c 'd=$(mktemp -d) && cd "$d" && rmdir "$d" && exec "$0"'
in_fault "a lock held by another process" "Permission denied" "$record" flock -x faktor.ini
# Root reads every file, so it drops its rights for the run; anybody else
# takes the read permission away for the run.
if [[ $(id -u) -eq 0 ]]; then
  unreadable=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  unreadable=(bash -c 'chmod 000 faktor.ini; "$@"; status=$?; chmod 644 faktor.ini; exit $status' unreadable)
fi
in_fault "an unreadable file" "Path/File access error" "$record" "${unreadable[@]}"
# The current directory is asked for, and listed, only when the name as
# given is missing.
stored=FAKTOR.INI
inject "getcwd fails" "Device unavailable" -e inject=getcwd:error=ENOENT
inject "the directory is not found" "Path not found" -P . -e "inject=$open:error=ENOENT"
stored=faktor.ini
inject "no medium" "Disk not ready" -P faktor.ini -e "inject=$open:error=ENOMEDIUM"
inject "unknown medium" "Disk-media error" -P faktor.ini -e inject=read:error=EMEDIUMTYPE
inject "no such device" "Device unavailable" -P faktor.ini -e "inject=$open:error=ENXIO"
inject "no memory" "Out of memory" -P faktor.ini -e "inject=$open:error=ENOMEM"
inject "a sector that cannot be read" "Device I/O error" -P faktor.ini -e inject=read:error=EIO
inject "a failing close" "Device I/O error" -P faktor.ini -e inject=close:error=EIO

# The record's fields.
in_fault "no rate field" "Input past end of file" "Faktor"
in_fault "a label beyond the text storage" "Out of string space" "$(head -c 40000 /dev/zero | tr '\0' x),0.5"
in_fault "a rate too large" "Overflow" "Faktor,1E39"
in_fault "a suffix that does not fit" "Type mismatch" "Faktor,0.5%"

# The entry and the conversion.
report "Input past end of file" KURSHIN
check "redirected input ends before a CR" "$banner_in"$'\r\n'"$prompt_in$REPLY" "$kurshin" "$record" "12"
report "Division by zero" KURSHER
check "division by zero" "$banner_er"$'\r\n'"${prompt_er}5"$'\r\n'"$REPLY" "$kursher" "Faktor,0" $'5\r'
report "Overflow" KURSHER
check "zero divided by zero" "$banner_er"$'\r\n'"${prompt_er}0"$'\r\n'"$REPLY" "$kursher" "Faktor,0" $'0\r'
report "Overflow" KURSHIN
check "a product too large" "$banner_in"$'\r\n'"${prompt_in}3E+38"$'\r\n'"$REPLY" "$kurshin" "Faktor,2" $'3E+38\r'

echo "$passed passed, $failed failed"
((failed == 0))
