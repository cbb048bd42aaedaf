#!/usr/bin/env bash
# Installs what is missing, checks the map of the sources, builds and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# A layer reaching above itself or an unformatted file stops the run before the long build.
"$top/scripts/check_map.sh"
"$top/scripts/build.sh"
cd "$top/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600
# The same tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/).
"$top/scripts/sanitize.sh"
