#!/usr/bin/env bash
# Installs the Debian packages of deps/debian.txt that are missing, and the
# npm-shipped model files. Safe to run again: it does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo

mapfile -t wanted < <(grep -v '^\s*#' deps/debian.txt | sed 's/\s*#.*//' | grep -v '^\s*$')
# One query for the whole list: a query per package takes half a minute on a
# busy machine, and `make test` runs this first.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [ -n "${installed[${p%%:*}]:-}" ] || missing+=("$p")
done
# npm comes with Node.js on some machines; Debian's own package conflicts there.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

if [ -f deps/npm.sh ]; then bash deps/npm.sh; fi
