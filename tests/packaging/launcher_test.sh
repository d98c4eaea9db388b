#!/bin/sh
# The launcher keeps each user's copy of the program up to date with the installed one, puts the
# installed ring there only when the user has none, and runs the copy from that folder.
# Usage: launcher_test.sh <launcher>
set -eu

launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/prefix/bin" "$work/prefix/lib/tellumo" "$work/data"
cp "$launcher" "$work/prefix/bin/tellumo"
# A program that says where it runs from and which version it is.
printf '#!/bin/sh\necho "$(dirname "$0") v1"\n' >"$work/prefix/lib/tellumo/tellumo"
chmod +x "$work/prefix/lib/tellumo/tellumo" "$work/prefix/bin/tellumo"
echo installed-ring >"$work/prefix/lib/tellumo/telefone.wav"
export XDG_DATA_HOME="$work/data"
copy="$work/data/tellumo"

fail() {
  echo "FAIL: $1" >&2
  exit 1
}

[ "$("$work/prefix/bin/tellumo")" = "$copy v1" ] || fail "first start does not run the user's copy"
[ "$(cat "$copy/telefone.wav")" = installed-ring ] || fail "first start does not place the ring"

# The operator rings with a sound of their own; the program is upgraded.
rm "$copy/telefone.wav"
echo own-ring >"$copy/telefone.wav"
printf '#!/bin/sh\necho "$(dirname "$0") v2"\n' >"$work/prefix/lib/tellumo/.new"
chmod +x "$work/prefix/lib/tellumo/.new"
mv "$work/prefix/lib/tellumo/.new" "$work/prefix/lib/tellumo/tellumo"

[ "$("$work/prefix/bin/tellumo")" = "$copy v2" ] || fail "an upgraded program is not refreshed"
[ "$(cat "$copy/telefone.wav")" = own-ring ] || fail "the operator's own ring was replaced"
[ -L "$copy/tellumo" ] && fail "the copy is a symbolic link"

# A ring removed by mistake comes back.
rm "$copy/telefone.wav"
"$work/prefix/bin/tellumo" >/dev/null
[ "$(cat "$copy/telefone.wav")" = installed-ring ] || fail "a missing ring is not placed again"
echo "the launcher keeps the program fresh and the operator's ring"
