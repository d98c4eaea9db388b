#!/usr/bin/env bash
# The README's demo on a machine with no display and no sound server: the client must sign in
# and poll, with nobody there to answer a box.
#   headless_demo_test.sh <source folder> <build folder>
set -euo pipefail
source_dir=$1
build_dir=$2

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
log="$build_dir/demo/service.log"
rm -f "$log"

# No display, and a sound server that does not exist.
setsid env -u DISPLAY -u WAYLAND_DISPLAY PULSE_SERVER=unix:/nonexistent/tellumo-no-sound \
  TELLUMO_BUILD_DIR="$build_dir" TELLUMO_DEMO_PORT="$port" \
  bash "$source_dir/scripts/run" >"$build_dir/demo-run.out" 2>&1 &
demo=$!
trap 'kill -TERM -- "-$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true' EXIT

# Three polls of the waiting-visitor record: the sign-in went through and the cycles run.
for _ in $(seq 120); do
  if [ -f "$log" ] && [ "$(grep -c 'h_getguestxml.asp' "$log" || true)" -ge 3 ]; then
    echo "the headless demo signed in and polled:"
    grep -E 'h_login.asp|h_getguestxml.asp' "$log" | head -n 4 | sed 's/PASS_ZADEDU=[^& ]*/PASS_ZADEDU=.../g'
    exit 0
  fi
  if ! kill -0 "$demo" 2>/dev/null; then
    break
  fi
  sleep 0.5
done
echo "the headless demo did not poll within 60 s; its output:"
cat "$build_dir/demo-run.out"
[ -f "$log" ] && tail -n 20 "$log"
exit 1
