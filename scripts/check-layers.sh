#!/usr/bin/env bash
# Checks that every include points down the layers and that no driver family reads another's
# files. Run by the test suite (ctest: layers); prints each include that breaks a rule and
# fails.
#
#     scripts/check-layers.sh [SOURCE_DIR]
#
# Layers, each including only itself and what is below it:
#     platform < core < facade < reference, drivers < ui < app
# reference/ and drivers/ stand side by side and do not include each other, except that
# drivers/all_drivers.cpp registers the reference registers with the rest. A family
# (drivers/<family>/) includes no other family's files, except where one protocol is
# shared: the Olivetti ELA registers speak the GES/RT registers' field frame and journal
# print. tests/, fuzz/ and bench/ may include anything.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

find platform core facade reference drivers ui app -name '*.cpp' -o -name '*.h' | sort |
  xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' /dev/null |
  awk '
    BEGIN {
      rank["platform"] = 0; rank["core"] = 1; rank["facade"] = 2
      rank["reference"] = 3; rank["drivers"] = 3; rank["ui"] = 4; rank["app"] = 5
      shared["olivetti_ela drivers/olivetti_rt/field_frame.h"] = 1
      shared["olivetti_ela drivers/olivetti_rt/journal_print.h"] = 1
    }
    {
      # file:line:#include "target"
      colon = index($0, ":"); file = substr($0, 1, colon - 1)
      rest = substr($0, colon + 1); line = substr(rest, 1, index(rest, ":") - 1)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      split(file, f, "/"); split(target, t, "/")
      if (!(t[1] in rank)) next
      from = f[1]; to = t[1]; why = ""
      if (rank[to] > rank[from]) why = to "/ is a layer above " from "/"
      else if (from != to && rank[to] == rank[from] && file != "drivers/all_drivers.cpp")
        why = from "/ and " to "/ stand side by side"
      else if (from == "drivers" && to == "drivers" && f[3] != "" && t[3] != "" && f[2] != t[2] &&
               !((f[2] " " target) in shared))
        why = "the family " f[2] " reads the family " t[2]
      if (why != "") { print file ":" line ": includes " target ": " why; bad = 1 }
    }
    END { exit bad }
  ' && echo "Every include points down the layers."
