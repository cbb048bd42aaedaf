#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo databases on the first run and starts the host.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
data=${QZ_DATA:-$HOME/.local/share/mainqz/demo}
"$top/build/bin/mainqz" --data "$data" --init-demo
if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  exec "$top/build/bin/mainqz" --data "$data"
fi
echo "Экранам модуля нужен дисплей (DISPLAY не задан). Вместо окна модуль отвечает на вопрос о версии:"
echo "  mainqz --data $data --command CTRLVERDLL"
"$top/build/bin/mainqz" --data "$data" --command CTRLVERDLL
