#!/usr/bin/env bash
# Takes the screenshots of docs/screenshots from the running program on a virtual display with a
# window manager: the reference service with a visitor who chats, and the end-to-end build of the
# client (the shipped program plus its automation input) driven through its own menu items, keys
# and buttons.
#
#   xvfb-run -a -s "-screen 0 1280x800x24" bash tests/e2e/take-screenshots.sh <build folder> [out]
#
# The build folder must hold bin/tellumo-service and tests/e2e-client/tellumo-e2e.
set -euo pipefail

build=$(realpath "$1")
out=$(realpath "${2:-$(dirname "$0")/../../docs/screenshots}")
root=$(dirname "$0")/../..
port=$(sed -n 's|.*"http://127.0.0.1:\([0-9]*\)/tellumo/v2".*|\1|p' \
  "$build/tests/e2e/address/ServiceAddress.h")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

openbox >/dev/null 2>&1 &
printf '%s\n' segredo |
  "$build/bin/tellumo-service" add-operator --db "$work/chat.db" ana "Ana Paula" >/dev/null
"$build/bin/tellumo-service" --port "$port" --db "$work/chat.db" >"$work/service.log" &
for _ in $(seq 100); do
  curl -fsS -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break
  sleep 0.1
done

mkdir "$work/client"
cp "$build/tests/e2e-client/tellumo-e2e" "$work/client/tellumo"
cp "$root/src/resources/telefone.wav" "$work/client/"
printf 'Zadedu: ana\r\nSeguranca: segredo\r\nEstacao: 01\r\nAtendente: Ana Paula\r\nBoas vindas: Olá, sou a Ana. Em que posso ajudar?\r\nEncerramento: Obrigado pelo contato. Estaremos sempre à disposição.\r\n' \
  >"$work/client/brivamo.log"

export QTWEBENGINE_DISABLE_SANDBOX=1
mkfifo "$work/in" "$work/out"
"$work/client/tellumo" <"$work/in" >"$work/out" 2>"$work/client.err" &
exec 3>"$work/in" 4<"$work/out"

ask() {
  echo "$1" >&3
  local line
  while IFS= read -r line <&4; do
    case "$line" in "e2e> "*) echo "${line#e2e> }"; return ;; esac
  done
  echo "the client ended" >&2
  exit 1
}

# until <jq condition on the client's state> [seconds]
until_state() {
  local deadline=$((SECONDS + ${2:-30}))
  while [ "$(ask state | jq -r "$1")" != true ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "timed out waiting for $1" >&2
      ask state >&2
      exit 1
    fi
    if [ "$(ask state | jq -r '.box // "" | contains("Placa de som")')" = true ]; then
      ask "answer OK" >/dev/null
    fi
    sleep 0.2
  done
}

# shot <window object name> <file>: the window's frame, cut out of the whole screen
shot() {
  local frame
  frame=$(ask state | jq -r ".windows.$1.frame | \"\(.[2])x\(.[3])+\(.[0])+\(.[1])\"")
  sleep 1
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "$frame" +repage "$out/$2"
  echo "wrote $out/$2 ($frame)"
}

visitor() {
  curl -fsS "$@"
  echo
}

until_state '.windows.FZADEDU.visible'
session=$(curl -fsS -d 'NOME=Maria Souza&EMAIL=maria.souza@example.com' \
  "http://127.0.0.1:$port/tellumo/visitante/entrar" | jq -r .sessao)
until_state ".fields.EDIT_RECEPSESSAO == \"$session\"" 20
until_state '.windows.FCHAMA.visible' 5

ask "trigger AtenderInternauta1" >/dev/null
until_state '.LABEL_RECEP == "Recepcionando"' 5
visitor -d "ID_SESSAO=$session&MSG=Bom dia! Meu pedido 4711 ainda não chegou." \
  "http://127.0.0.1:$port/tellumo/visitante/mensagem"
ask "type MENSAGEM Bom dia, Maria! Vou verificar o pedido 4711." >/dev/null
ask "key MENSAGEM Return" >/dev/null
visitor -d "ID_SESSAO=$session&MSG=Obrigada, fico aguardando." \
  "http://127.0.0.1:$port/tellumo/visitante/mensagem"
until_state '.MENSAGEM == ""' 5
# The conversation view shows the messages after the next polling cycle.
for _ in $(seq 100); do
  ask "page TALKBROWSER" | jq -e '.text | contains("fico aguardando")' >/dev/null && break
  sleep 0.2
done
ask "type MENSAGEM O pedido saiu hoje pela manhã e chega amanhã." >/dev/null
shot FZADEDU main-window-visitor.png

ask "click BTN_HISTORICO" >/dev/null
until_state '.windows.FHISTORICO.visible' 10
for _ in $(seq 100); do
  ask "page FHISTORICO/WEBHISTORICO" | jq -e '.text | contains("4711")' >/dev/null && break
  sleep 0.2
done
shot FHISTORICO history.png
ask "trigger FHISTORICO/Sair1" >/dev/null

ask "trigger RegistrodoUtilizador1" >/dev/null
until_state '.windows.FZADEDU_REG.visible' 10
shot FZADEDU_REG profile-dialog.png
