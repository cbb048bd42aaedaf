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
# Without a display the screens are walked offscreen on a copy of the demo and saved as pictures.
shots=${QZ_TOUR:-$(dirname "$data")/tour}
echo "Дисплея нет (DISPLAY не задан): вместо окна программа проходит экраны сама и сохраняет их снимки."
"$top/build/bin/mainqz" --data "$data" --tour "$shots"
echo "Снимки экранов: $shots"
