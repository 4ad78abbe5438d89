#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test; then builds the engine
# and processor tests a second time under AddressSanitizer and UBSan and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"
# Every test takes seconds, so a hang ends within two minutes. The ones that wait on an X
# server, run the program, fuzz for a set time or benchmark carry limits of their own.
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 120

sanitized=${SANITIZE_BUILD_DIR:-build-sanitize}
cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUM_SANITIZE=ON
cmake --build "$sanitized" --parallel "$jobs"
# Every finding ends its test; leaks are reported at each program's exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The minute-long roll plays the paths the shorter renders take, for four minutes under the
# checks; it runs in the plain tree only.
ctest --test-dir "$sanitized" --output-on-failure --parallel "$jobs" --timeout 180 \
    --exclude-regex '^BlockRenderer\.MinuteOfEveryCourseRolled'
