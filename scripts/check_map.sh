#!/usr/bin/env bash
# Checks the map of the sources before anything is built: no layer includes a header of a layer
# above it, no screen (a file that includes a generated ui_*.h) holds SQL, a table's writes live
# only in its owner (the store whose header or source says "// Owns tables: A, B"), typed dates,
# numbers and codes are read only by the field kit of forms/, and every
# tracked C++ file is formatted as .clang-format says. Prints one line per finding (file:line:
# what) and fails when there is any.
#
#   scripts/check_map.sh [TREE]    TREE: the top of a git work tree (default: this repository)
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

fail() {
  echo "check_map: $*" >&2
  exit 2
}
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "$top is not a git work tree"
[[ -f CMakeLists.txt ]] || fail "$top has no CMakeLists.txt"

# The order of layers is the one the build adds them in: the foreach(layer ...) of the top-level
# CMakeLists.txt, which may run over several lines.
layers=$(sed 's/#.*//' CMakeLists.txt | tr '\n' ' ' |
  grep -oE 'foreach[[:space:]]*\([[:space:]]*layer[[:space:]][^)]*\)' | head -n1 |
  sed -E 's/^foreach[[:space:]]*\([[:space:]]*layer[[:space:]]+//; s/\)$//; s/(^|[[:space:]])(IN|ITEMS)([[:space:]]|$)/ /g' |
  xargs) || true
[[ -n $layers ]] || fail "CMakeLists.txt: no foreach(layer ...) naming the layers"

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT

# 1. Includes. A file of layer L may include "X/..." only when X is L or a layer before L;
# tests/ and bench/ may include anything, generated ui_*.h and <...> headers are not looked at.
# Custom widgets of .ui files count too: uic turns their <header> into an include.
git ls-files -z -- '*.cpp' '*.h' '*.cpp.in' '*.h.in' '*.ui' | xargs -0 -r awk -v layers="$layers" '
  BEGIN {
    n = split(layers, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = i
  }
  FNR == 1 {
    split(FILENAME, parts, "/")
    own = (FILENAME ~ /\//) ? parts[1] : ""
  }
  !(own in rank) { next }
  {
    header = ""
    if (FILENAME ~ /\.ui$/) {
      if (match($0, /<header>[^<]*<\/header>/)) header = substr($0, RSTART + 8, RLENGTH - 17)
    } else if (match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/)) {
      header = substr($0, RSTART, RLENGTH)
      sub(/^[^"]*"/, "", header)
      sub(/"$/, "", header)
    }
    if (header == "" || header !~ /\//) next
    base = header
    sub(/.*\//, "", base)
    if (base ~ /^ui_/) next
    dir = header
    sub(/\/.*/, "", dir)
    if (dir == own) next
    if (!(dir in rank))
      printf "%s:%d: layer %s includes \"%s\", but %s is not a layer\n", FILENAME, FNR, own, header, dir
    else if (rank[dir] > rank[own])
      printf "%s:%d: layer %s includes \"%s\" of layer %s, which is above it\n", FILENAME, FNR, own, header, dir
  }' >>"$findings"

# 2. SQL. A screen asks a store: no SQL text in a file that includes a generated form header. A
# table's insert, update, delete or merge is written only by its owner, the store (its .h and .cpp)
# that names the table in a line "// Owns tables: ...". schema/ creates the databases and their demo
# data and is not looked at.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r awk -v layers="$layers" '
  # The texts of the string literals of a line (code before a // comment), joined by blanks.
  function literals(s,    out, i, c, in_str) {
    out = ""
    in_str = 0
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1)
      if (in_str) {
        if (c == "\\") { out = out substr(s, i, 2); i++; continue }
        if (c == "\"") { in_str = 0; out = out " "; continue }
        out = out c
      } else if (c == "\"") {
        in_str = 1
      } else if (c == "/" && substr(s, i + 1, 1) == "/") {
        break
      }
    }
    return " " tolower(out)
  }
  BEGIN {
    n = split(layers, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = i
    sqlre = "[^a-z0-9_](select|insert into|update|delete from|merge into|execute block)[ \t(]"
    writere = "[^a-z0-9_](update or insert into|insert into|update|delete from|merge into)[ \t]+[a-z0-9_$]+"
  }
  FNR == 1 {
    split(FILENAME, parts, "/")
    own = (FILENAME ~ /\//) ? parts[1] : ""
    unit = FILENAME
    sub(/\.(cpp|h)$/, "", unit)
    checked = (own in rank) && own != "schema"
  }
  !checked { next }
  /^[ \t]*#[ \t]*include[ \t]*"([^"]*\/)?ui_[^"]*\.h"/ { screen[FILENAME] = 1 }
  match($0, /^[ \t]*\/\/ Owns tables:/) {
    list = substr($0, RLENGTH + 1)
    gsub(/[ \t.]/, "", list)
    m = split(list, tabs, ",")
    for (i = 1; i <= m; i++) if (tabs[i] != "") owner[toupper(tabs[i])] = unit
    next
  }
  {
    text = literals($0)
    if (text ~ sqlre) { nsql++; sqlfile[nsql] = FILENAME; sqlline[nsql] = FNR }
    rest = text
    while (match(rest, writere)) {
      stmt = substr(rest, RSTART + 1, RLENGTH - 1)
      rest = substr(rest, RSTART + RLENGTH)
      if (stmt ~ /^update [a-z0-9_$]+$/ && rest !~ /^[ \t]+set[ \t]/) continue
      table = stmt
      sub(/^.*[ \t]/, "", table)
      nw++; wfile[nw] = FILENAME; wline[nw] = FNR; wtable[nw] = toupper(table); wunit[nw] = unit
    }
  }
  END {
    for (i = 1; i <= nsql; i++)
      if (screen[sqlfile[i]])
        printf "%s:%d: a screen holds SQL (it includes a generated form header); ask a store\n", sqlfile[i], sqlline[i]
    for (i = 1; i <= nw; i++)
      if ((wtable[i] in owner) && owner[wtable[i]] != wunit[i])
        printf "%s:%d: writes %s, whose owner is %s\n", wfile[i], wline[i], wtable[i], owner[wtable[i]]
  }' >>"$findings"

# 3. Typed input. A date, amount or code the clerk types is read by the field kit of forms/: no
# other file parses a date text, and no screen reads a number from a field's text or opens a
# chooser by keys of its own.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r awk -v layers="$layers" '
  BEGIN {
    n = split(layers, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = i
  }
  FNR == 1 {
    split(FILENAME, parts, "/")
    own = (FILENAME ~ /\//) ? parts[1] : ""
    checked = (own in rank) && own != "forms"
  }
  !checked { next }
  /^[ \t]*#[ \t]*include[ \t]*"([^"]*\/)?ui_[^"]*\.h"/ { screen[FILENAME] = 1 }
  {
    code = $0
    sub(/\/\/.*/, "", code)
    what = ""
    if (code ~ /QDate::fromString/) what = "parses a date text; use the date field of forms/"
    else if (code ~ /TextToDate[ \t]*\(/) what = "s" "reads a typed date; use the date field of forms/"
    else if (code ~ /text\(\)[^;]*\.to(Double|Float|Int|UInt|Long|LongLong)[ \t]*\(/) what = "s" "reads a number from a field; use the amount field of forms/"
    else if (code ~ /MouseButtonDblClick/) what = "s" "opens a chooser by keys of its own; use forms/chooser_keys.h"
    if (what != "") { nk++; kfile[nk] = FILENAME; kline[nk] = FNR; kwhat[nk] = what }
  }
  END {
    for (i = 1; i <= nk; i++) {
      w = kwhat[i]
      if (w ~ /^s/) {
        if (!screen[kfile[i]]) continue
        w = substr(w, 2)
      }
      printf "%s:%d: %s\n", kfile[i], kline[i], w
    }
  }' >>"$findings"

# 4. Formatting: clang-format reports every difference as file:line:column; one finding per line.
command -v clang-format >/dev/null || fail "clang-format is not installed (scripts/install-deps.sh installs it)"
format_out=$(mktemp)
trap 'rm -f "$findings" "$format_out"' EXIT
format_status=0
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror >"$format_out" 2>&1 || format_status=$?
violations=$(sed -nE 's/^(.+):([0-9]+):[0-9]+: (error|warning): code should be clang-formatted.*/\1:\2/p' "$format_out" |
  awk '!seen[$0]++')
if [[ -n $violations ]]; then
  while IFS= read -r at; do
    echo "$at: not formatted as .clang-format says (clang-format -i ${at%:*})"
  done <<<"$violations" >>"$findings"
elif ((format_status != 0)); then
  fail "clang-format failed: $(grep -m1 . "$format_out")"
fi

if [[ -s $findings ]]; then
  cat "$findings" >&2
  echo "check_map: $(wc -l <"$findings") finding(s)" >&2
  exit 1
fi
echo "check_map: ok (layers: $layers)"
