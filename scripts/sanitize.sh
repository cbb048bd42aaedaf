#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ and
# runs every test there: a read past a buffer, a use after free, a leak of the project's own or
# undefined behaviour fails the test it happens in. ./scripts/test.sh runs it after the plain run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-sanitize
# -O1 and line tables only: half the compile time of -O2 -g under the sanitizers, and stack traces
# still name files and lines.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DQZ_SANITIZE=ON -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# Leaks of the libraries that are not the project's are suppressed by name in tests/lsan.supp.
# GCC 12's runtime loses track of the dynamic TLS blocks of loaded modules and then crashes in the
# leak check at exit; untracked, those blocks are still reached through the threads' own TLS.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900
