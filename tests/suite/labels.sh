#!/bin/bash
# Every test of the build folder has a label, and only labels of this list,
# so that `ctest -L` and `ctest -LE` pick out parts of the suite by what
# they need:
#   unit           the pure layers and the frame's output, in the test's own process
#   programs       the programs and the text console without a terminal: redirected
#                  input and output, files, the printer device, injected faults
#   pty            on a pseudo-terminal: the key reader, the screen, the programs,
#                  a shell's job control, the print spooler
#   emulators      real terminal emulators on a virtual X server
#   linux_console  the Linux console in a virtual machine
#   package        the install rules, the Debian packages, the programs built alone
#   docs           the manual page and what the guides name
#   build          the build and the suite themselves: the layers' includes and
#                  calls, these labels, tools/run-tests without the right to install
#   cross          the programs and the pure layers built for other
#                  architectures, run under qemu-user
#   fuzz           the fuzz targets' short runs (the fuzz build)
set -u
ctest=$1 build=$2
known=(unit programs pty emulators linux_console package docs build cross fuzz)
failed=0

# ctest -LE leaves out every test with a label matching; what is left has none.
unlabelled=$("$ctest" --test-dir "$build" -N -LE . | grep -E '^ *Test +#')
if [[ -n $unlabelled ]]; then
  echo "tests without a label:"; echo "$unlabelled"; failed=1
fi

labels=$("$ctest" --test-dir "$build" --print-labels | sed -n 's/^  //p')
[[ -n $labels ]] || { echo "ctest gave no labels"; exit 1; }
for label in $labels; do
  [[ " ${known[*]} " == *" $label "* ]] || { echo "a label not in the list: $label"; failed=1; }
done
exit $failed
