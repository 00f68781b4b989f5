#!/bin/bash
# The keypad in a real terminal emulator on a virtual X server, with real
# key events (XTEST), NumLock off and on: xterm, urxvt, mlterm or st, the
# one named. With NumLock off the keypad's keys edit, with it on they enter
# digits, the point and the operators; keypad Enter ends the entry. Also
# the cursor style urxvt gets back, which it cannot tell. The program's
# bytes to the terminal are recorded by script(1) in between.
# emulators_keypad_test.sh KURSHIN TERMINAL
# Skipped (77) without the terminal (not every release has each), Xvfb,
# xdotool, xset and script.
set -u
kurshin=$(realpath "$1")
terminal=$2
case $terminal in
  xterm | urxvt | mlterm | st) ;;
  *) echo "not a terminal this test knows: $terminal" >&2; exit 2 ;;
esac
for tool in "$terminal" Xvfb xdotool xset script; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

. "$(dirname "$0")/virtual_x.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf 'Faktor,0.511292\r\n' >"$work/faktor.ini"
result_of() { (cd "$work" && printf '%s\r' "$1" | "$kurshin" | tr -d '\r' | grep 'DM sind'); }

numlock() {  # numlock on|off
  [[ $(xset q | grep -o 'Num Lock: *[a-z]*' | awk '{print $3}') == "$1" ]] || xdotool key Num_Lock
  wait_for 5 '[[ $(xset q | grep -o "Num Lock: *[a-z]*" | awk "{print \$3}") == $1 ]]'
}

# run TERMINAL NAME KEYS...: one run of the program in the terminal, the
# keys typed at its prompt; the bytes it wrote in $work/NAME.out.
run() {
  local terminal=$1 name=$2
  shift 2
  rm -f "$work/$name".*
  cat >"$work/$name.sh" <<INSIDE
cd "$work"
printf '\033[2 q'
touch "$name.started"
script -q -f -e -c "$kurshin" "$name.out" >/dev/null
echo \$? >"$name.status"
exec sleep 600
INSIDE
  case $terminal in
    xterm) xterm -geometry 80x25+0+0 -e /bin/sh "$work/$name.sh" ;;
    urxvt) urxvt -geometry 80x25+0+0 -e /bin/sh "$work/$name.sh" ;;
    mlterm) mlterm -g 80x25+0+0 -e /bin/sh "$work/$name.sh" ;;
    st) st -g 80x25+0+0 -e /bin/sh "$work/$name.sh" ;;
  esac 2>/dev/null &
  local pid=$!
  if ! wait_for 20 '[[ -f $work/$name.started ]]' ||
     ! wait_for 10 'grep -q "Bitte Betrag" "$work/$name.out" 2>/dev/null'; then
    fail "$name: no prompt"
    kill $pid
    return
  fi
  # No window manager: the keyboard follows the pointer.
  xdotool mousemove 200 150
  sleep 0.3
  local k
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.05
  done
  wait_for 20 '[[ -f $work/$name.status ]]' || fail "$name: the run did not end"
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
}

# The dialogue as script recorded it, without the escape sequences: the
# entered line and the result.
shows() {
  tr -d '\r' <"$work/$1.out" | sed -E $'s/\e\\[[0-9;?]*[ ]?[A-Za-z]//g; s/\e[78]//g' | grep -qF -- "$2"
}

# NumLock off: 12, Home, 3 over the 1, End, 4, Left twice, Insert, 5 in
# front of the 2: 3524; then Home, Del (mlterm's keypad Del sends
# nothing with NumLock off): 524.
numlock off
keys=(1 2 KP_Home 3 KP_End 4 KP_Left KP_Left KP_Insert 5)
expected=3524
if [[ $terminal != mlterm ]]; then keys+=(KP_Home KP_Delete); expected=524; fi
run "$terminal" "$terminal-off" "${keys[@]}" KP_Enter
shows "$terminal-off" "$(result_of $expected)" || fail "$terminal, NumLock off: not $expected"
# NumLock on: the operators (a line that does not fit: Redo from
# start), then - 1 7 . 0 4.
numlock on
run "$terminal" "$terminal-on" KP_Multiply KP_Add KP_Divide KP_Enter \
    KP_Subtract KP_End KP_Home KP_Delete KP_Insert KP_Left KP_Enter
shows "$terminal-on" "*+/" || fail "$terminal, NumLock on: the operators"
shows "$terminal-on" "Redo from start" || fail "$terminal, NumLock on: no Redo from start"
shows "$terminal-on" "$(result_of -17.04)" || fail "$terminal, NumLock on: not -17.04"
for name in "$terminal-off" "$terminal-on"; do
  [[ $(cat "$work/$name.status" 2>/dev/null) == 0 ]] || fail "$name: exit status $(cat "$work/$name.status" 2>/dev/null)"
done
# urxvt does not say its cursor style; it starts steady, which its own
# default (0) is not.
if [[ $terminal == urxvt ]]; then
  [[ $(grep -ao $'\e\\[[0-9] q' "$work/$terminal-on.out" | tail -1) == $'\e[2 q' ]] ||
    fail "urxvt: the cursor style given back is not the steady block"
fi
((failures == 0)) || exit 1
echo "ok: the keypad with NumLock off and on in $terminal"
