#!/bin/bash
# The include graph of the layers: each file includes headers of its own
# layer or of the layers below it, through their public folders; the
# programs include only the frame's; nothing reaches into another folder by
# a relative path; the quoted includes have no circle.
set -u
root=$1
cd "$root" || exit 1
# Each layer with the layers it may include.
declare -A allowed=(
  [base]="base"
  [numbers]="numbers base"
  [keys]="keys base"
  [text_console]="text_console keys base"
  [frame]="frame text_console keys numbers base"
  [converter]="converter frame"
)
failures=0
fail() { echo "include_graph: $*"; failures=$((failures + 1)); }

for layer in "${!allowed[@]}"; do
  while IFS= read -r file; do
    while IFS= read -r included; do
      case $included in
        ../*|*/../*) fail "$file reaches into another folder: \"$included\"" ;;
        */*)
          top=${included%%/*}
          [[ " ${allowed[$layer]} " == *" $top "* ]] || fail "$file ($layer) includes \"$included\"" ;;
        *)
          # A bare name is a header of the file's own folder.
          [[ -e $(dirname "$file")/$included ]] || fail "$file includes \"$included\", not in its folder" ;;
      esac
    done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$file")
  done < <(find "$layer" -name '*.cpp' -o -name '*.h')
done

# No circle among the quoted includes: a depth-first walk over the headers.
declare -A state=()
path_of() {  # the header a file's quoted include names
  local from=$1 name=$2
  if [[ $name == */* ]]; then echo "${name%%/*}/include/$name"; else echo "$(dirname "$from")/$name"; fi
}
visit() {
  local file=$1 next
  state[$file]=open
  while IFS= read -r name; do
    next=$(path_of "$file" "$name")
    [[ -e $next ]] || continue
    if [[ ${state[$next]-} == open ]]; then fail "circle through $file and $next"
    elif [[ -z ${state[$next]-} ]]; then visit "$next"; fi
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$file")
  state[$file]=done
}
while IFS= read -r file; do
  [[ -z ${state[$file]-} ]] && visit "$file"
done < <(find "${!allowed[@]}" -name '*.cpp' -o -name '*.h')

((failures == 0)) && echo "include_graph: ${#allowed[@]} layers, every include downward"
((failures == 0))
