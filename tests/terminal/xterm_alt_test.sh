#!/bin/bash
# xterm's own Alt: with its default resources (eightBitInput, no
# metaSendsEscape) Ctrl+Alt+P arrives as the byte 90h, or as U+0090 in a
# UTF-8 locale, and must still switch the printer echo. A real xterm on a
# virtual X server, a real key event (XTEST), once in the C locale and once
# in a UTF-8 one; the echo goes to a file. Skipped (77) without Xvfb, xterm
# or xdotool.
set -u
kurshin=$(realpath "$1")
x_programs="xterm xdotool"
. "$(dirname "$0")/virtual_x.sh"
fail() { echo "FAIL: $*"; exit 1; }

printf 'Faktor,0.511292\r\n' >"$work/faktor.ini"
# No resource of the user's or the system's beyond xterm's own defaults.
export XENVIRONMENT=/dev/null XAPPLRESDIR=$work XUSERFILESEARCHPATH=$work/%N

for locale in C C.UTF-8; do
  rm -f "$work/started" "$work/status" "$work/print.txt"
  cat >"$work/inside.sh" <<EOF
cd "$work"
touch started
KURS_PRINTER=./print.txt "$kurshin"
echo \$? >status
exec sleep 600
EOF
  LC_ALL=$locale LANG=$locale xterm -geometry 80x25+0+0 -title "kurs-alt-$locale" \
    -e /bin/sh "$work/inside.sh" 2>"$work/xterm.log" &
  pids+=($!)
  xterm_pid=$!
  wait_for 20 '[[ -f $work/started ]]' || fail "$locale: xterm did not start"
  xdotool search --sync --name "kurs-alt-$locale" >/dev/null
  xdotool mousemove --sync 200 150
  # The prompt has had its time: the start-up question is answered.
  sleep 1
  xdotool key --delay 50 ctrl+alt+p
  xdotool type --delay 30 12
  xdotool key Return
  wait_for 20 '[[ -s $work/status ]]' || fail "$locale: the run did not end"
  [[ $(cat "$work/status") == 0 ]] || fail "$locale: exit status $(cat "$work/status")"
  grep -q 'DM sind' "$work/print.txt" 2>/dev/null || fail "$locale: Ctrl+Alt+P did not switch the printer echo on"
  kill "$xterm_pid" 2>/dev/null
  wait "$xterm_pid" 2>/dev/null
done
echo "ok: Ctrl+Alt+P by xterm's own Alt, in the C and a UTF-8 locale, $(xterm -version)"
