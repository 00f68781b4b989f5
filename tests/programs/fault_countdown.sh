#!/bin/bash
# Every system call of a redirected run made to fail: call N of each kind,
# for N = 1, 2, ... until the run no longer reaches it, once with EINTR and
# once with EIO. EINTR changes nothing; EIO ends the run with the error the
# table in doc/reference.md gives for that call, its report and its exit status, or
# changes nothing where the call has a way around. The calls are those a
# clean run under strace makes, by kind: the C library may make the same
# request by another call (fstat or newfstatat, open or openat) from one
# release or architecture to the next.
set -u
kurshin=$(realpath "$1")
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf 'Faktor,0.511292\r\n' > faktor.ini
printf '100\r' > in
"$kurshin" < in > normal 2>&1 || { echo "the normal run fails"; exit 1; }

# The kinds of call the programs make, each with the calls a C library may
# make it by.
declare -A kinds=([read]="read readv pread64" [write]="write writev pwrite64" [open]="open openat openat2"
                  [getdents]="getdents getdents64"
                  [stat]="fstat newfstatat statx stat lstat fstat64 fstatat64 stat64" [fcntl]="fcntl fcntl64"
                  [flock]=flock [close]=close [getcwd]=getcwd [ioctl]=ioctl [sigaction]="rt_sigaction sigaction"
                  [sigprocmask]="rt_sigprocmask sigprocmask" [rlimit]="prlimit64 getrlimit ugetrlimit setrlimit"
                  [poll]="poll ppoll")
# Not counted down: the C library's start-up, its memory and the end, which
# are not the programs' to mend, and the calls that cannot fail.
uncounted="execve brk mmap munmap mremap mprotect madvise arch_prctl set_tid_address set_robust_list rseq
           readlink readlinkat getrandom exit_group getpgrp getpid"
# The outcomes EIO may have, per kind: 0 is the normal run.
declare -A eio_outcomes=([read]="57" [write]="57" [open]="57" [getdents]="57" [stat]="0 57"
                         [fcntl]="0 57" [close]="0 57" [getcwd]="68")
declare -A message=([53]="File not found" [57]="Device I/O error" [62]="Input past end of file"
                    [68]="Device unavailable")
failed=0 runs=0

# The calls of clean runs, with the rate file under its own name and under
# one the directory must be listed for: each of a kind above or left out on
# purpose.
made=$(strace -qq -o trace "$kurshin" < in > /dev/null 2>&1
       sed -nE 's/^([a-z0-9_]+)\(.*/\1/p' trace
       mv faktor.ini FAKTOR.INI
       strace -qq -o trace "$kurshin" < in > /dev/null 2>&1
       sed -nE 's/^([a-z0-9_]+)\(.*/\1/p' trace
       mv FAKTOR.INI faktor.ini)
made=$(sort -u <<<"$made")
calls=""
for kind in "${!kinds[@]}"; do
  for call in ${kinds[$kind]}; do
    grep -qxF "$call" <<<"$made" && calls+=" $kind:$call"
  done
done
for call in $made; do
  [[ " ${kinds[*]} $uncounted " == *[[:space:]]"$call"[[:space:]]* ]] ||
    { echo "FAIL: the run makes $call, of no kind counted down"; failed=$((failed + 1)); }
done

for error in EINTR EIO; do
  for kind_call in $calls; do
    kind=${kind_call%%:*} call=${kind_call#*:}
    # The directory is listed, and the current directory asked for, only
    # when the name as given is missing.
    [[ $kind == getdents || $kind == getcwd ]] && mv faktor.ini FAKTOR.INI
    for ((n = 1; n < 1000; n++)); do
      strace -qq -o trace -e trace="$call" -e inject="$call:error=$error:when=$n" "$kurshin" < in > out 2> err
      status=$?
      grep -q INJECTED trace || break
      runs=$((runs + 1))
      allowed=0
      [[ $error == EIO ]] && allowed=${eio_outcomes[$kind]:-0}
      problem=""
      [[ " $allowed " == *" $status "* ]] || problem="exit status $status, not one of: $allowed"
      if [[ -z $problem && $status == 0 ]]; then
        cmp -s out normal && [[ ! -s err ]] || problem="the run differs from the normal one"
      elif [[ -z $problem ]]; then
        cat out err | grep -q "${message[$status]} in line No line number in module KURSHIN" ||
          problem="no report of ${message[$status]}"
      fi
      if [[ -n $problem ]]; then
        echo "FAIL: $call call $n fails with $error: $problem"
        failed=$((failed + 1))
      fi
    done
    [[ -e FAKTOR.INI ]] && mv FAKTOR.INI faktor.ini
  done
done
# Refusals of the terminal queries that no terminal and no other file gives:
# the redirected handles are still told from a terminal, and the run is the
# normal one.
for error in EINVAL EBADF EPERM; do
  for ((n = 1; n < 1000; n++)); do
    strace -qq -o trace -e trace=ioctl -e inject="ioctl:error=$error:when=$n" "$kurshin" < in > out 2> err
    status=$?
    grep -q INJECTED trace || break
    runs=$((runs + 1))
    if [[ $status != 0 ]] || ! cmp -s out normal || [[ -s err ]]; then
      echo "FAIL: ioctl call $n fails with $error: exit status $status or the run differs"
      failed=$((failed + 1))
    fi
  done
done
echo "$runs runs, $failed failed"
((runs > 0 && failed == 0))
