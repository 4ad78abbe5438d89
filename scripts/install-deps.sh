#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmark need.
set -euo pipefail
packages=(
    cmake g++ ninja-build pkg-config
    juce-modules-source fonts-inter
    libgtest-dev libbenchmark-dev libstk-dev
    libjack-jackd2-dev jackd2
    xvfb xdotool openbox imagemagick fonts-dejavu-core
    qtractor dpf-source zam-plugins
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
