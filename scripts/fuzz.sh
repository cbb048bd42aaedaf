#!/usr/bin/env bash
# Builds the fuzzing harnesses of fuzz/ with clang and libFuzzer (in build-fuzz/) and runs each for
# SECONDS (default 60) on a copy of its seed corpus. An input that crashes a harness or breaks one
# of its properties is kept in fuzz/crashes/<harness>/, where git shows it and the replay tests of
# ./scripts/test.sh run it from then on.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || {
  echo "usage: $0 [SECONDS]" >&2
  exit 2
}

"$top/scripts/install-deps.sh"
# clang and its libFuzzer runtime, from Debian.
missing=()
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Устанавливаются пакеты: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=$top/build-fuzz
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQZ_FUZZ=ON -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

# Leaks that the libraries keep on purpose are suppressed as in the sanitizer run of the tests. A
# smaller quarantine than the default keeps a long run far from libFuzzer's memory limit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

found=()
for harness in date_texts number_texts win1251 position_record; do
  corpus=$build/corpus/$harness
  crashes=$top/fuzz/crashes/$harness
  mkdir -p "$corpus" "$crashes"
  cp -n "$top/fuzz/corpus/$harness/"* "$corpus/"
  # Kept crash inputs seed the search as well: fixed, they lie near the next fault.
  cp -n "$crashes/"* "$corpus/" 2>/dev/null || true
  echo "== $harness: ${seconds} s"
  status=0
  "$build/bin/fuzz_$harness" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" >"$build/$harness.log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$build/$harness.log" || true
  if ((status != 0)); then
    grep -E 'ERROR|runtime error|property does not hold|artifact' "$build/$harness.log" | head -n 5 || true
    found+=("$harness")
  fi
  rmdir "$crashes" 2>/dev/null || true
  rmdir "$top/fuzz/crashes" 2>/dev/null || true
done

if ((${#found[@]})); then
  echo "Found faults in: ${found[*]}; the inputs are in fuzz/crashes/, the logs in $build/*.log" >&2
  exit 1
fi
echo "No faults found; the grown corpora are in $build/corpus/"
