#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmark need.
set -euo pipefail
packages=(
    cmake g++ ninja-build pkg-config patch
    juce-modules-source fonts-inter
    libgtest-dev libstk-dev
    libjack-jackd2-dev jackd2
    xvfb xdotool openbox imagemagick fonts-dejavu-core
    qtractor dpf-source zam-plugins
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    # Through sudo too, which clears the environment: jackd2 would stop to ask about
    # realtime priority.
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    [ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
    "${apt[@]}" update -qq
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
