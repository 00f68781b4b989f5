#!/bin/bash
# tools/run-tests on a release that lacks some of its packages: each one
# this release has none of is left out with one line saying so, the rest is
# installed, and the run goes on, as root and as a user who may not install
# anything; the tests that then skip are named in the last line. The
# package database, apt, the user, the compilers and ctest are stand-ins on
# PATH; run-tests runs from a copy of the tools folder, so that the build
# folders it makes are the stand-ins' own.
set -u
run_tests=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tree/tools"
cp "$run_tests" "$work/tree/tools/run-tests"
# Installed: everything but the packages named in $work/absent.
cat >"$work/bin/dpkg-query" <<END
#!/bin/bash
grep -qxF -- "\${!#}" "$work/absent" && exit 1
echo "install ok installed"
END
# mlterm is unknown to this release, stterm known but without a candidate.
cat >"$work/bin/apt-cache" <<'END'
#!/bin/bash
[[ $1 == policy ]] || exit 100
shift
for p; do
  case $p in
    mlterm) echo "N: Unable to locate package mlterm" >&2 ;;
    stterm) printf '%s:\n  Installed: (none)\n  Candidate: (none)\n' "$p" ;;
    *) printf '%s:\n  Installed: (none)\n  Candidate: 1.0-1\n  Version table:\n' "$p" ;;
  esac
done
END
cat >"$work/bin/apt-get" <<END
#!/bin/sh
echo "\$*" >>"$work/apt-get-calls"
END
cat >"$work/bin/id" <<END
#!/bin/sh
cat "$work/uid"
END
printf '#!/bin/sh\necho 19.1.7\n' >"$work/bin/clang++"
# A user may not use it.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/sudo"
# Makes the build folder, as a configure does.
cat >"$work/bin/cmake" <<'END'
#!/bin/bash
while (($#)); do [[ $1 == -B ]] && mkdir -p "$2"; shift; done
END
# The gcc build skips two tests, the clang build none.
cat >"$work/bin/ctest" <<'END'
#!/bin/bash
echo "      Start  1: terminal_keypad_mlterm"
if [[ $PWD == */build ]]; then
  cat <<'OUT'
100% tests passed, 0 tests failed out of 40

Total Test time (real) =   1.00 sec

The following tests did not run:
	 12 - terminal_keypad_mlterm (Skipped)
	 13 - terminal_keypad_st (Skipped)
OUT
else
  printf '100%% tests passed, 0 tests failed out of 7\n\nTotal Test time (real) =   1.00 sec\n'
fi
END
chmod +x "$work/bin/"*

failed=0
# Root installs what the release has; the user has all of that already.
for uid in 0 1000; do
  echo "$uid" >"$work/uid"
  printf '%s\n' mlterm stterm >"$work/absent"
  [[ $uid -ne 0 ]] || printf '%s\n' xterm libclang-rt-19-dev >>"$work/absent"
  rm -rf "$work/apt-get-calls" "$work/tree/build" "$work/tree/build-fuzz"
  PATH="$work/bin:$PATH" "$work/tree/tools/run-tests" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  problem() { echo "as uid $uid: $*"; echo "stdout:"; cat "$work/out"; echo "stderr:"; cat "$work/err"; failed=1; }
  [[ $status -eq 0 ]] || problem "status $status"
  for p in mlterm stterm; do
    [[ $(grep -c "^run-tests: $p is not in this release's packages: left out, the tests that need it are skipped$" \
          "$work/err") -eq 1 ]] || problem "not one line on $p"
  done
  grep -q "missing" "$work/err" && problem "told to install what the release lacks"
  if [[ $uid -eq 0 ]]; then
    calls=$(grep install "$work/apt-get-calls" 2>/dev/null)
    [[ $calls == "install -y -q xterm"$'\n'"install -y -q libclang-rt-19-dev" ]] ||
      problem "installed otherwise than xterm and the clang runtime: [$calls]"
  fi
  expected="run-tests: build: 100% tests passed, 0 tests failed out of 40, 2 skipped: terminal_keypad_mlterm"
  expected+=" terminal_keypad_st; build-fuzz: 100% tests passed, 0 tests failed out of 7, none skipped"
  [[ $(tail -n 1 "$work/out") == "$expected" ]] || problem "the last line is not: $expected"
done
exit $failed
