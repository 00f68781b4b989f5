#!/bin/bash
# call_graph.sh LAYER=OBJECT:OBJECT... ...: the call graph of the layers,
# read from their object files' symbols. A file calls another when it uses
# a symbol the other defines. Inside a layer these calls have no circle;
# between layers they run downward only. A layer named twice gets the
# objects of both arguments.
set -u
# Each layer with the layers below it, which it may call.
declare -A below=(
  [base]=""
  [numbers]="base"
  [keys]="base"
  [text_console]="keys base"
  [frame]="text_console keys numbers base"
  [converter]="frame text_console keys numbers base"
)
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
for argument in "$@"; do
  layer=${argument%%=*}
  [[ -n ${below[$layer]+set} ]] || { echo "call_graph: no layer $layer"; exit 2; }
  IFS=: read -ra objects <<<"${argument#*=}"
  for object in "${objects[@]}"; do
    [[ -f $object ]] || { echo "call_graph: no object file $object"; exit 2; }
    file=$(basename "$object" .o)
    # Global definitions (weak ones apart) and uses; local symbols are the file's own.
    nm -P "$object" | awk -v node="$layer/$file" '
      $2 == "U" { print node, "use", $1; next }
      $2 == "W" || $2 == "V" { print node, "weak", $1; next }
      $2 ~ /^[A-Zu]$/ { print node, "def", $1 }'
  done
done >"$listing"

below_list=$(for layer in "${!below[@]}"; do echo "$layer ${below[$layer]}"; done)
awk -v below_list="$below_list" '
  function layer_of(n) { return substr(n, 1, index(n, "/") - 1) }
  function file_of(n) { return substr(n, index(n, "/") + 1) }
  # Tarjan: the files that reach each other form one component.
  function connect(v,    i, w) {
    index_of[v] = lowlink[v] = ++counter
    stack[++depth] = v
    on_stack[v] = 1
    for (i = 1; i <= out_count[v]; ++i) {
      w = out[v, i]
      if (!(w in index_of)) {
        connect(w)
        if (lowlink[w] < lowlink[v]) lowlink[v] = lowlink[w]
      } else if (on_stack[w] && index_of[w] < lowlink[v]) {
        lowlink[v] = index_of[w]
      }
    }
    if (lowlink[v] == index_of[v]) {
      ++components
      do {
        w = stack[depth--]
        on_stack[w] = 0
        component[w] = components
        size[components]++
      } while (w != v)
    }
  }
  BEGIN {
    n = split(below_list, rows, "\n")
    for (i = 1; i <= n; ++i) {
      k = split(rows[i], parts, " ")
      for (j = 2; j <= k; ++j) may_call[parts[1], parts[j]] = 1
    }
  }
  { nodes[$1] = 1 }
  $2 == "def" { strong[$3] = $1 }
  $2 == "weak" { weak_count[$3]++; weak[$3] = $1 }
  $2 == "use" { uses[++use_count] = $1 SUBSEP $3 }
  END {
    failures = 0
    for (u = 1; u <= use_count; ++u) {
      split(uses[u], pair, SUBSEP)
      from = pair[1]; symbol = pair[2]
      if (symbol in strong) to = strong[symbol]
      else if (weak_count[symbol] == 1) to = weak[symbol]
      else continue
      if (to == from || (from, to) in edge) continue
      edge[from, to] = symbol
      ++calls
      if (layer_of(from) == layer_of(to)) {
        out[from, ++out_count[from]] = to
      } else if (!((layer_of(from), layer_of(to)) in may_call)) {
        printf "call_graph: %s (%s) calls into %s (%s), not below it: %s\n", file_of(from), layer_of(from),
               file_of(to), layer_of(to), symbol
        ++failures
      }
    }
    for (v in nodes) if (!(v in index_of)) connect(v)
    for (v in nodes) {
      c = component[v]
      if (size[c] < 2 || reported[c]) continue
      reported[c] = 1
      ++failures
      printf "call_graph: a circle in %s among %d files:\n", layer_of(v), size[c]
      for (a in nodes)
        for (i = 1; i <= out_count[a]; ++i)
          if (component[a] == c && component[out[a, i]] == c)
            printf "  %s -> %s (%s)\n", file_of(a), file_of(out[a, i]), edge[a, out[a, i]]
    }
    if (failures == 0) {
      count = 0
      for (v in nodes) ++count
      printf "call_graph: %d files, %d calls between them, no circle inside a layer, every call between layers downward\n", count, calls
    }
    exit failures > 0
  }' "$listing" | { if command -v c++filt >/dev/null; then c++filt; else cat; fi; }
exit "${PIPESTATUS[0]}"
