#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and starts Ravelind. Arguments are passed to ravelind-cli instead, which then runs
# one calculation on the command line: scripts/run.sh --all 16
# scripts/run.sh --web [PORT] builds the site and serves it on http://127.0.0.1:8080 (or PORT)
# with the headers it needs, opening the default browser when there is a display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

bash "$root/scripts/build.sh" >&2
if [[ "${1:-}" == "--web" ]]; then
  serve=(/usr/bin/python3 "$root/scripts/serve-web.py" --dir "$build_dir/web/site"
    --port "${2:-8080}")
  [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && serve+=(--open)
  echo "Ravelind im Browser: http://127.0.0.1:${2:-8080}/ (beenden mit Strg+C)" >&2
  exec "${serve[@]}"
fi
if [[ $# -gt 0 ]]; then
  exec "$build_dir/cli/ravelind-cli" "$@"
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Keine grafische Anzeige gefunden (DISPLAY ist leer): starten Sie das Fenster mit" >&2
  echo "  xvfb-run $build_dir/ui/ravelind   oder rechnen Sie auf der Kommandozeile:" >&2
  echo "  scripts/run.sh 50" >&2
  exec "$build_dir/cli/ravelind-cli" 50
fi
exec "$build_dir/ui/ravelind"
