#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when missing
# (openbox: the window manager of the window-placement tests), and makes a
# locale with a decimal comma available for the locale tests.
set -euo pipefail
packages=(build-essential cmake libwxgtk3.2-dev libgtest-dev googletest
          libbenchmark-dev libopenblas-dev liblapack-dev xvfb xauth x11-utils locales
          clang-format libx11-dev openbox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number readers must take a decimal point whatever the locale; their test
# switches to German, which writes a decimal comma.
comma_locale="de_DE.UTF-8"
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  if grep -q "^# *${comma_locale} UTF-8" /etc/locale.gen; then
    $sudo sed -i "s/^# *\(${comma_locale} UTF-8\)/\1/" /etc/locale.gen
  elif ! grep -q "^${comma_locale} UTF-8" /etc/locale.gen; then
    echo "${comma_locale} UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null
fi
