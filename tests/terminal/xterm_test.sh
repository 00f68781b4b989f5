#!/bin/bash
# KURSHIN in a real xterm on a virtual X server, driven by real key events
# (XTEST): the keys of the key table, a resize while the entry waits, the
# keypad's Enter, and the cursor style given back. The screen is read back
# with xterm's print-immediate into a file. Skipped (77) without Xvfb,
# xterm or xdotool.
set -u
kurshin=$(realpath "$1")
x_programs="xterm xdotool"
. "$(dirname "$0")/virtual_x.sh"
fail() { echo "FAIL: $*"; [[ -f $work/last ]] && { echo "screen:"; cat -A "$work/last" | head -8; }; exit 1; }

printf 'Faktor,0.511292\r\n' >"$work/faktor.ini"
expected=$(cd "$work" && printf '578901234593\r' | "$kurshin" | tr -d '\r' | grep 'DM sind')

# Inside the terminal: a steady block cursor as the user has it, the run,
# then the terminal asked for its cursor style (DECRQSS).
cat >"$work/inside.sh" <<EOF
cd "$work"
printf '\033[2 q'
touch started
"$kurshin"
echo \$? >status
stty -icanon -echo min 0 time 20
printf '\033P\$q q\033\\\\'
dd bs=1 count=10 2>/dev/null | od -An -c | tr -s ' ' >style
stty sane
touch finished
exec sleep 600
EOF

xterm -geometry 80x25+0+0 -title kurs-test \
  -xrm "XTerm*printFileImmediate: $work/screen" -xrm 'XTerm*printOptsImmediate: 1' \
  -xrm 'XTerm.VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()' \
  -e /bin/sh "$work/inside.sh" 2>"$work/xterm.log" &
pids+=($!)
wait_for 20 '[[ -f $work/started ]]' || fail "xterm did not start"
window=$(xdotool search --sync --name kurs-test | head -1)
# No window manager: the keyboard follows the pointer.
xdotool mousemove --sync 200 150

# The screen as the user sees it now, in $work/last.
dump() {
  rm -f "$work"/screen*
  xdotool key ctrl+shift+F12
  wait_for 5 'ls "$work"/screen* >/dev/null 2>&1' || return 1
  local size=-1
  until [[ $(stat -c %s "$work"/screen*) == "$size" ]]; do size=$(stat -c %s "$work"/screen*); sleep 0.05; done
  sed 's/ *$//' "$work"/screen* >"$work/last"
}
# Dumps until the screen has a row that is exactly $1.
shows() { wanted=$1; wait_for 10 'dump && grep -qxF -- "$wanted" "$work/last"'; }
prompt='Bitte Betrag in DM eingeben:'

shows "$prompt" || fail "no prompt"
# 1234, Home, 9 over the 1, Delete, End, Backspace: 93; then Home, Insert,
# 5 in front: 593, the cursor behind the 5.
xdotool type --delay 20 1234
xdotool key --delay 20 Home 9 Delete End BackSpace Home Insert 5
shows "$prompt 593" || fail "the editing keys"

# 80 columns to 40 while the entry waits; then 789012345 in insert mode,
# which wraps the entry onto a second row, and keypad Enter.
xdotool windowsize --usehints "$window" 40 25
wait_for 10 'dump && [[ $(awk "{ if (length > m) m = length } END { print m }" "$work/last") -le 40 ]] &&
             grep -qxF -- "$prompt 593" "$work/last"' || fail "not redrawn at 40 columns"
[[ $(grep -c 'Bitte Betrag' "$work/last") == 1 ]] || fail "the prompt shows more than once after the resize"
xdotool type --delay 20 789012345
xdotool key KP_Enter
wait_for 20 '[[ -f $work/finished ]]' || fail "the run did not end"
dump || fail "no screen at the end"
row=$(grep -nxF -- "$prompt 57890123459" "$work/last" | cut -d: -f1)
[[ -n $row && $(sed -n "$((row + 1))p" "$work/last") == 3 ]] || fail "the entry is not shown whole"
[[ $(sed -n "$((row + 3))p" "$work/last") == "$expected" ]] || fail "the result is not two rows below the entry"
[[ $(cat "$work/status") == 0 ]] || fail "exit status $(cat "$work/status")"
grep -q '2 q' "$work/style" || fail "cursor style given back: $(cat "$work/style")"
echo "ok: keys, resize, keypad Enter and the cursor style in xterm $(xterm -version)"
