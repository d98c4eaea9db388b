#!/usr/bin/env bash
# Builds the Debian packages, installs them with dpkg, checks the service's user, unit and nginx
# site, and that the installed client, run by an ordinary user (nobody) on a virtual display,
# signs in to the installed service, on the port an administrator's setting names (not the one the
# client was built for); then removes both packages and the setting again. Needs root (dpkg) and
# a free port 8097.
#
#   sudo bash packaging/check-packages.sh [build folder, default build-package]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLUMO_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j2
(cd "$build" && cpack -G DEB)
version=$(sed -n 's/^project(Tellumo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
port=8097
setting=/etc/xdg/tellumo/tellumo.conf
cleanup() {
  dpkg -r tellumo tellumo-service >/dev/null 2>&1 || true
  rm -f "$setting"
  if [ -f "$work/setting.kept" ]; then
    cp -p "$work/setting.kept" "$setting"
  else
    rmdir "$(dirname "$setting")" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

dpkg -i "$build/tellumo_${version}_${arch}.deb" "$build/tellumo-service_${version}_${arch}.deb"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The service's production setup: its user and folder, a unit systemd accepts, the nginx site.
getent passwd tellumo-service >/dev/null || fail "no tellumo-service user"
[ "$(stat -c %U /var/lib/tellumo-service)" = tellumo-service ] || fail "state folder not the service's"
systemd-analyze verify /usr/lib/systemd/system/tellumo-service.service || fail "unit refused"
systemd-analyze verify /usr/lib/systemd/system/tellumo-service@8091.service || fail "template unit refused"
systemd-analyze verify /usr/lib/systemd/system/tellumo-service-purge.service \
    /usr/lib/systemd/system/tellumo-service-purge.timer || fail "purge timer refused"
grep -qx 'TELLUMO_RETENTION_DAYS=[0-9]*' /etc/tellumo-service/retention || fail "no retention setting"
[ -f /etc/nginx/sites-available/tellumo-service ] || fail "no nginx site"

# The administrator points every console of the machine at the service; an existing setting is
# put back afterwards.
[ -f "$setting" ] && cp -p "$setting" "$work/setting.kept"
mkdir -p "$(dirname "$setting")"
printf '[service]\nurl=http://127.0.0.1:%s/tellumo/v2\n' "$port" >"$setting"

# The user's profile, where the launcher keeps the user's copy of the program.
mkdir -p "$work/home/.local/share/tellumo" "$work/run"
printf 'Zadedu: pkg\r\nSeguranca: segredo\r\nEstacao: 01\r\nAtendente: Paula Pacote\r\nBoas vindas: Olá!\r\nEncerramento: Até logo.\r\n' \
  >"$work/home/.local/share/tellumo/brivamo.log"
chmod 600 "$work/home/.local/share/tellumo/brivamo.log"
chmod 700 "$work/run"
chown -R nobody:nogroup "$work"

cat >"$work/session.sh" <<'EOF'
#!/bin/bash
# A desktop session of the user: a sound device, the service, the client for 20 seconds.
set -u
cd "$1"
export HOME=$1/home XDG_RUNTIME_DIR=$1/run
# Containers give the web engine no sandbox to run in.
export QTWEBENGINE_DISABLE_SANDBOX=1
pulseaudio -D --exit-idle-time=-1 -n --load="module-null-sink sink_name=nul" \
  --load=module-native-protocol-unix
printf '%s\n' segredo | tellumo-service add-operator --db "$1/chat.db" pkg "Paula Pacote" \
  >"$1/service.log" 2>&1
tellumo-service --port "$2" --db "$1/chat.db" >>"$1/service.log" 2>&1 &
service=$!
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox >/dev/null 2>&1 &
  tellumo >"$0/client.out" 2>"$0/client.err" &
  client=$!
  sleep 20
  import -window root "$0/installed.png"
  kill -TERM $client
  wait $client
  echo $? >"$0/client.exit"
' "$1"
kill $service
wait $service
pulseaudio -k
EOF
chmod 755 "$work/session.sh"
setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/session.sh" "$work" "$port"

cat "$work/service.log"
[ -f "$work/home/.local/share/tellumo/tellumo" ] || fail "no per-user copy of the program"
grep -q 'GET /tellumo/v2/h_login.asp 200' "$work/service.log" || fail "no sign-in"
# The visitor list answers 403 to wrong credentials, and the conversation is refreshed only
# once the sign-in was accepted.
grep -q 'GET /tellumo/v2/h_getguest.asp 200' "$work/service.log" || fail "not signed in"
grep -q 'GET /tellumo/v2/h_getmsg.asp 200' "$work/service.log" || fail "not signed in"
[ "$(cat "$work/client.exit")" = 0 ] || fail "SIGTERM ended the client with $(cat "$work/client.exit")"
grep -q "serviço em http://127.0.0.1:$port/tellumo/v2 (de $setting)" "$work/client.err" ||
  fail "the client did not say which address it took"
cp "$work/installed.png" "$build/installed.png"
echo "The installed client signed in to the installed service; screen: $build/installed.png"
