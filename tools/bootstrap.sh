#!/bin/bash
# Installs what building, the demo and the tests need, skipping what is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config libnewt-dev libpopt-dev libgtest-dev googletest
  gettext locales tmux rpm file xorriso util-linux groff-base man-db
  clang libclang-rt-14-dev valgrind
  ansible-core openssh-server openssh-client
  nlohmann-json3-dev libsodium-dev minisign makeself
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The catalogues are checked end to end under these locales.
wanted=(de_DE ja_JP ru_RU)
regen=0
for l in "${wanted[@]}"; do
  locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8$" && continue
  sed -i "s/^# *\($l.UTF-8 UTF-8\)/\1/" /etc/locale.gen 2>/dev/null || true
  grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null || echo "$l.UTF-8 UTF-8" >> /etc/locale.gen
  regen=1
done
((regen == 0)) || locale-gen >/dev/null
