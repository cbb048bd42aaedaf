#!/usr/bin/env bash
# scripts/check_map.sh on small trees of its own: what it reports, and its exit status.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check NAME STATUS FINDINGS [PATH CONTENT]...
# The tree has the layers a, b, c (a lowest), the repository's .clang-format and the given files
# (CONTENT with \n escapes; a CMakeLists.txt given replaces the default). FINDINGS are the lines
# expected before the summary, in order.
check() {
  local name=$1 want_status=$2 want=$3
  shift 3
  local tree=$work/$name
  mkdir -p "$tree"
  cp "$repo/.clang-format" "$tree/"
  printf 'foreach(layer a b c)\n  add_subdirectory(${layer})\nendforeach()\n' >"$tree/CMakeLists.txt"
  while (($#)); do
    mkdir -p "$tree/$(dirname "$1")"
    printf '%b' "$2" >"$tree/$1"
    shift 2
  done
  git -C "$tree" init -q
  git -C "$tree" add -A
  local out status=0 got
  out=$("$repo/scripts/check_map.sh" "$tree" 2>&1) || status=$?
  got=$(grep -v '^check_map: ' <<<"$out" || true)
  if [[ $status != "$want_status" || $got != "$want" ]]; then
    echo "FAIL $name: exit $status, expected $want_status"
    diff <(echo "$want") <(echo "$got") || true
    failed=1
  else
    echo "ok   $name"
  fi
}

check lower_and_own_layers 0 "" \
  a/a.h '#pragma once\n' \
  b/b.h '#pragma once\n#include "a/a.h"\n' \
  c/c.cpp '#include "c/c.h"\n\n#include "b/b.h"\n#include "local.h"\n'

check upward_include 1 \
  'a/a.cpp:3: layer a includes "c/c.h" of layer c, which is above it
b/b.h:2: layer b includes "c/c.h" of layer c, which is above it' \
  a/a.cpp '// one\n\n#include "c/c.h"\n' \
  b/b.h '#pragma once\n#include "c/c.h"\n'

check include_of_no_layer 1 \
  'b/b.cpp:1: layer b includes "zz/z.h", but zz is not a layer' \
  b/b.cpp '#include "zz/z.h"\n'

check tests_bench_system_and_generated_headers_pass 0 "" \
  tests/t.cpp '#include "c/c.h"\n' \
  bench/b.cpp '#include "c/c.h"\n' \
  a/a.cpp '#include <c/c.h>\n\n#include "c/ui_form.h"\n#include "ui_form.h"\n'

# The order is the build's: reversing the foreach reverses what may include what.
check order_read_from_the_build 1 \
  'c/c.cpp:1: layer c includes "a/a.h" of layer a, which is above it' \
  CMakeLists.txt 'foreach(layer  # lowest first\n        c\n        b a)\n  add_subdirectory(${layer})\nendforeach()\n' \
  a/a.cpp '#include "b/b.h"\n' \
  c/c.cpp '#include "a/a.h"\n'

check ui_custom_widget_header 1 \
  'b/form.ui:3: layer b includes "c/grid.h" of layer c, which is above it' \
  b/form.ui '<ui version="4.0">\n <customwidget>\n  <header>c/grid.h</header>\n </customwidget>\n</ui>\n'

check unformatted_lines 1 \
  'a/a.cpp:1: not formatted as .clang-format says (clang-format -i a/a.cpp)
a/a.cpp:4: not formatted as .clang-format says (clang-format -i a/a.cpp)' \
  a/a.cpp 'int  f( ){return 1;}\n\nint g() {\n  return  2;\n}\n' \
  a/b.cpp 'int h() {\n  return 3;\n}\n'

check screen_holding_sql 1 \
  'b/screen.cpp:4: a screen holds SQL (it includes a generated form header); ask a store
b/screen.cpp:7: a screen holds SQL (it includes a generated form header); ask a store' \
  b/screen.cpp '#include "b/screen.h"\n\n#include "ui_screen.h"\nconst char* kRead = "select N from T where K = :K";\nconst char* kName = "Выбор должности";  // select a title\nconst char* kDropEveryRowOfTheTableWithThisKey =\n    "delete from SOMETABLE where KEYCOLUMN = :KEYVALUE and OTHERCOLUMN = :OTHERVALUE";\n' \
  b/store.cpp '// A store, no form.\nconst char* kRead = "select N from T where K = :K";\n'

check writes_outside_the_owner 1 \
  'b/other.cpp:2: writes KDHTRO, whose owner is a/line_store
c/screen_edits.cpp:1: writes OTZNAD, whose owner is a/line_store' \
  a/line_store.h '#pragma once\n// Owns tables: KDHTRO, OTZNAD.\nconst char* kClose = "update KDHTRO set DTOK = :D";\n' \
  a/line_store.cpp 'const char* kInsert = "insert into KDHTRO (OWNER) values (:O)";\nconst char* kDrop = "delete from OTZNAD";\n' \
  b/other.cpp 'const char* kRead = "select * from KDHTRO";\nconst char* kMove = "update KDHTRO set NKD = :N";\n// We update KDHTRO through the store.\n' \
  c/screen_edits.cpp 'const char* kMerge = "merge into OTZNAD n using T on 1 = 1";\nconst char* kFree = "insert into ZPLS (KP) values (:K)";\n' \
  schema/demo.cpp 'const char* kDemo = "insert into KDHTRO (OWNER) values (1)";\n'

check typed_input_outside_the_kit 1 \
  'b/screen.cpp:4: reads a typed date; use the date field of forms/
b/screen.cpp:5: reads a number from a field; use the amount field of forms/
b/screen.cpp:6: opens a chooser by keys of its own; use forms/chooser_keys.h
c/util.cpp:1: parses a date text; use the date field of forms/' \
  b/screen.cpp '#include "b/screen.h"\n\n#include "ui_screen.h"\nint d = TextToDate(t, o, 5);\ndouble v = ui->edOkl->text().toDouble();\nbool c = e->type() == QEvent::MouseButtonDblClick;\n' \
  b/store.cpp 'double v = row.text().toDouble();\nint d = TextToDate(t, o, 5);\n' \
  c/util.cpp 'QDate d = QDate::fromString(t, "dd.MM.yyyy");\n'

check no_layer_list 2 "" \
  CMakeLists.txt 'add_subdirectory(a)\n' \
  a/a.cpp '#include "b/b.h"\n'

exit $failed
