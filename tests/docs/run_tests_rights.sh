#!/bin/bash
# tools/run-tests as a user who may not install packages: with no sudo, and
# with a sudo that wants a password, it asks nothing, names the missing
# packages and how to install them, and stops. The user, the package
# database and sudo are stand-ins; PATH has only them and the tools
# run-tests uses before it builds, so that the machine's own sudo, if it
# has one, is not there. A configure reached (cmake) fails the test
# rather than run the suite inside itself.
set -u
run_tests=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in bash dirname grep awk apt-cache; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
printf '#!/bin/sh\necho "cmake reached" >&2; exit 1\n' >"$work/bin/cmake"
cat >"$work/bin/id" <<'END'
#!/bin/sh
echo 1000
END
# Knows no package at all.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
cat >"$work/bin/sudo" <<END
#!/bin/sh
echo "\$*" >>"$work/sudo-calls"
[ "\$1" = -n ] && { echo "sudo: a password is required" >&2; exit 1; }
echo "prompted" >>"$work/sudo-calls"; exit 1
END
chmod +x "$work/bin/id" "$work/bin/dpkg-query" "$work/bin/sudo" "$work/bin/cmake"

failed=0
for with_sudo in no yes; do
  [[ $with_sudo == yes ]] || mv "$work/bin/sudo" "$work/sudo"
  [[ $with_sudo == no ]] || mv "$work/sudo" "$work/bin/sudo"
  PATH="$work/bin" "$run_tests" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  message="run-tests: these packages are missing: cmake make g++ "
  if [[ $status -ne 1 ]] || ! grep -qF "$message" "$work/err" ||
     ! grep -qE '^run-tests: install them as root \(apt-get install cmake .*libgtest-dev.*\) and run it again$' "$work/err"; then
    echo "with sudo $with_sudo: status $status, stderr:"; cat "$work/err"; failed=1
  fi
  if [[ $with_sudo == yes && $(cat "$work/sudo-calls") != "-n true" ]]; then
    echo "sudo was called otherwise than once without a prompt:"; cat "$work/sudo-calls"; failed=1
  fi
done
exit $failed
