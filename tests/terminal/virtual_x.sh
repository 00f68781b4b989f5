# Sourced by the tests that drive real terminal emulators: a scratch
# folder ($work), a virtual X server of its own (DISPLAY set), everything
# started meanwhile (pids+=(...)) ended at the exit, and wait_for. The
# test names the programs it drives in $x_programs: without one of them, or
# without Xvfb, it is skipped (77).

for tool in Xvfb ${x_programs-}; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Polls until the condition holds; false after `seconds`.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until eval "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

# A free display: the server names the one it took.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 20 '[[ -s $work/display ]]' || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
