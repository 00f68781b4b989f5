#!/bin/bash
# Host failures on the rate file's road, injected with strace into the
# driver's system calls, each run in a fresh directory. Every run must leave
# the rate file's bytes and modification time as they were.
set -u
driver=$(realpath "$1")
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
passed=0 failed=0
record=$'Faktor,0.5\r\n'
# The calls a C library may open a file or list a directory by (strace's ?
# takes a name this architecture lacks for none).
open='?open,openat,?openat2' getdents='?getdents,getdents64'

# expect OUTPUT CONTENT STRACE-ARGUMENTS... The rate file is stored under
# the name in `stored`.
stored=faktor.ini
expect() {
  local expected=$1 content=$2
  shift 2
  local dir
  dir=$(mktemp -d)
  printf '%s' "$content" >"$dir/$stored"
  touch -d '2001-02-03 04:05:06' "$dir/$stored"
  local before after got
  before=$(cd "$dir" && stat -c '%y %s' "$stored" && sha256sum "$stored")
  got=$(cd "$dir" && strace -qq -f -o /dev/null "$@" "$driver" 2>/dev/null </dev/null)
  after=$(cd "$dir" && stat -c '%y %s' "$stored" && sha256sum "$stored")
  if [[ $got == "$expected" && $before == "$after" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $*: expected [$expected] got [$got]"
    [[ $before == "$after" ]] || echo "  the rate file changed: [$before] -> [$after]"
  fi
  rm -rf "$dir"
}

ok_label() { [[ $1 == "label=[Faktor] rate=3F000000" ]]; }

# The current directory is asked for, and the directory of the lookup
# listed, only when the name as given is missing: the file is stored in
# capitals. The current directory cannot be determined:
stored=FAKTOR.INI
expect "error 68" "$record" -e inject=getcwd:error=ENOENT
expect "error 7"  "$record" -e inject=getcwd:error=ENOMEM
# found as given, the file shows that the directory is there:
stored=faktor.ini
expect "label=[Faktor] rate=3F000000" "$record" -e inject=getcwd:error=ENOENT
stored=FAKTOR.INI
# The directory of the lookup cannot be found or listed.
expect "error 76" "$record" -P . -e "inject=$open:error=ENOENT"
expect "error 76" "$record" -P . -e "inject=$open:error=ENOTDIR"
expect "error 57" "$record" -P . -e "inject=$getdents:error=EIO"
stored=faktor.ini
# Opening the file.
for case in EIO:57 EUCLEAN:57 ENOMEDIUM:71 EMEDIUMTYPE:72 ENXIO:68 ENODEV:68 ENOMEM:7 \
            EACCES:75 EPERM:75 EBUSY:70 EAGAIN:70 ELOOP:53 EMFILE:53 ENAMETOOLONG:53; do
  expect "error ${case#*:}" "$record" -P faktor.ini -e "inject=$open:error=${case%:*}"
done
expect "error 57" "$record" -P faktor.ini -e inject=%fstat:error=EIO
# Reading a block: the first, or the second of a longer file.
for case in EIO:57 ENOMEDIUM:71 EMEDIUMTYPE:72 EACCES:75 EISDIR:75 EAGAIN:70 ENOMEM:7; do
  expect "error ${case#*:}" "$record" -P faktor.ini -e inject=read:error=${case%:*}
done
expect "error 57" "$(printf '%0600d' 0),0.5" -P faktor.ini -e inject=read:error=EIO:when=2
# Closing; the record is gone before the error, so nothing is closed twice.
expect "error 57" "$record" -P faktor.ini -e inject=close:error=EIO
expect "error 71" "$record" -P faktor.ini -e inject=close:error=ENOMEDIUM

# An interrupted read or close is no failure.
for call in read close "$open"; do
  got=$(d=$(mktemp -d) && cd "$d" && printf '%s' "$record" >faktor.ini &&
        strace -qq -o /dev/null -P faktor.ini -e "inject=$call:error=EINTR:when=1" "$driver" 2>/dev/null </dev/null
        rm -rf "$d")
  if ok_label "$got"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: EINTR on $call: [$got]"; fi
done

# A current directory whose path is longer than the first buffer asked.
got=$(d=$(mktemp -d) && deep="$d/$(printf 'd%.0s' {1..200})/$(printf 'e%.0s' {1..200})" && mkdir -p "$deep" &&
      cd "$deep" && printf '%s' "$record" >faktor.ini && "$driver" 2>/dev/null </dev/null; rm -rf "$d")
if ok_label "$got"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: a long directory path: [$got]"; fi

# One read request per block, and nothing behind the rate field is read.
reads_for() {
  local d
  d=$(mktemp -d)
  printf '%s' "$1" >"$d/faktor.ini"
  [[ -n ${2:-} ]] && truncate -s "$2" "$d/faktor.ini"
  (cd "$d" && strace -qq -o "$d/trace" -P faktor.ini -e trace=read "$driver" >/dev/null 2>&1 </dev/null)
  grep -c '^read(' "$d/trace"
  rm -rf "$d"
}
check_reads() {
  if [[ $1 == "$2" ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $3: $1 reads, expected $2"; fi
}
check_reads "$(reads_for "$(printf '%01290d' 0),0.5"$'\r\n')" 3 "1300 bytes"
check_reads "$(reads_for "$record" 1G)" 1 "a 1 GiB tail behind the rate field"

echo "$passed passed, $failed failed"
((failed == 0))
