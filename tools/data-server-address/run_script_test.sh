#!/usr/bin/env bash
# ./scripts/run decides as the program does whether a data server is
# configured: a webservice.ini that starts with a byte-order mark (as
# Windows editors write it), that spells its key or section in capitals,
# or the machine-wide one, is used, and only without one does the test data
# server start. Runs the script on a build folder of its own (nothing to
# build) whose program only prints the words it was started with, in a HOME
# of the test's own.
#
# Usage: run_script_test.sh SOURCE_DIR DATA_SERVER_ADDRESS QOV_TEST_SERVER
set -euo pipefail
top="$1"
tool="$2"
server="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

build="$work/build"
mkdir -p "$build/velmora" "$build/tools/data-server-address" "$build/tools/qov-test-server"
printf 'build velmora: phony\nbuild qov-test-server: phony\nbuild data-server-address: phony\n' >"$build/build.ninja"
printf '#!/bin/sh\necho "VELMORA STARTED WITH: $*"\n' >"$build/velmora/velmora"
chmod +x "$build/velmora/velmora"
ln -s "$tool" "$build/tools/data-server-address/data-server-address"
ln -s "$server" "$build/tools/qov-test-server/qov-test-server"

failures=0
# run NAME EXPECTED-TEXT [ARGS...]: the script's output must hold the text.
run() {
  local name="$1" expected="$2"
  shift 2
  local out
  out="$(VELMORA_BUILD_DIR="$build" HOME="$work/home" XDG_CONFIG_DIRS="$work/etc" \
    bash "$top/scripts/run" "$@" 2>&1)" || true
  if [[ "$out" != *"$expected"* ]]; then
    echo "FAILED: $name: expected \"$expected\" in:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
  if [[ "$out" == *"Configuring the build"* ]]; then
    echo "FAILED: $name: a build folder that exists was configured again"
    failures=$((failures + 1))
  fi
}

user_ini="$work/home/.local/share/korvanthe/webservice.ini"
system_ini="$work/etc/korvanthe/velmora/4/webservice.ini"
reset() {
  rm -rf "$work/home" "$work/etc"
  mkdir -p "$(dirname "$user_ini")" "$(dirname "$system_ini")"
}

reset
printf '\xef\xbb\xbf[connection]\r\nurl=http://192.0.2.7:8080\r\n' >"$user_ini"
run "a byte-order mark" "configured in webservice.ini: http://192.0.2.7:8080"

reset
printf '[Connection]\nURL = http://192.0.2.8\n' >"$user_ini"
run "key and section in capitals" "configured in webservice.ini: http://192.0.2.8"

reset
printf '[connection]\nurl=http://192.0.2.9\n' >"$system_ini"
run "the machine-wide file" "configured in webservice.ini: http://192.0.2.9"

reset
printf '[connection]\nignore-auto-proxy=-1\n' >"$user_ini"
printf '[connection]\nurl=http://192.0.2.10\n' >"$system_ini"
run "the user's file without an address hides the machine-wide one" "No data server is configured"

reset
run "no file: the test data server" "VELMORA STARTED WITH: -url=http://127.0.0.1:"
run "it says what it waits for" "Checking the Debian packages the program needs...
Building the program (a first build takes a while)..."

reset
run "an address on the command line" "VELMORA STARTED WITH: -URL=http://192.0.2.11 -lang=de" -URL=http://192.0.2.11 -lang=de

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
