#!/usr/bin/env bash
# Tries the cloud account against the bundled stand-in backend, on this
# machine and nowhere else: starts tests/backend/standin.py on 127.0.0.1 with
# the user demo@kivo.test (password kivo-demo), then
#   (default) runs `kivo --selftest pipeline`: signs in, uploads a short
#             generated movie, waits for its share link and signs out, all in
#             private folders with their own keyring and X display;
#   --app     starts KIVO itself on your display against the stand-in, with a
#             library of its own: sign in on the Account tab of the settings,
#             record, and the link goes to the clipboard.
# Everything it starts is stopped by its PID when it ends.
set -uo pipefail
BUILD=${1:-build}
MODE=${2:-}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "$ROOT" && cd "$BUILD" && pwd)
EMAIL=demo@kivo.test
PASSWORD=kivo-demo
ANON_KEY=kivo-demo-key

if [ "$MODE" != "--app" ] && [ -z "${KIVO_IN_SESSION:-}" ]; then
  # A private D-Bus session for the keyring that keeps the refresh token.
  export KIVO_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

source "$ROOT/tests/scripts/services.sh"
if [ "$MODE" = "--app" ]; then
  WORK=$(mktemp -d /tmp/kivo-cloud-XXXXXX)
else
  kivo_private_folders kivo-cloud
fi
trap 'kivo_stop_services; rm -rf "$WORK"' EXIT

python3 "$ROOT/tests/backend/standin.py" --anon-key "$ANON_KEY" --user "$EMAIL:$PASSWORD" \
  >"$WORK/standin.out" 2>"$WORK/standin.log" &
KIVO_PIDS+=($!)
for _ in $(seq 100); do grep -q '^PORT ' "$WORK/standin.out" 2>/dev/null && break; sleep 0.1; done
PORT=$(sed -n 's/^PORT //p' "$WORK/standin.out")
[ -n "$PORT" ] || { echo "the stand-in backend did not start"; cat "$WORK/standin.log"; exit 1; }
export KIVO_BACKEND_URL=http://127.0.0.1:$PORT KIVO_STORAGE_URL=http://127.0.0.1:$PORT
export KIVO_SITE_URL=http://127.0.0.1:$PORT/share KIVO_ANON_KEY=$ANON_KEY
export KIVO_TEST_DIR=$WORK/kivo
mkdir -p "$KIVO_TEST_DIR"
echo "Stand-in backend on $KIVO_BACKEND_URL; account $EMAIL, password $PASSWORD"

if [ "$MODE" = "--app" ]; then
  "$BUILD/kivo"
  exit $?
fi

kivo_start_display || exit 1
kivo_start_keyring try-pass || { echo "no keyring: sign-in can't keep its tokens"; exit 1; }

MOVIE="$WORK/Cloud try.mp4"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 -f lavfi -i sine=duration=4 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$MOVIE" || exit 1
KIVO_TEST_PASSWORD=$PASSWORD "$BUILD/kivo" --selftest pipeline "$EMAIL" "$MOVIE"
