#!/bin/sh
# Sets up a Debian 12 machine for the system, builds it, and starts it or runs its tests.
#   sh scripts/dev.sh start   set up, build, start the system's main job
#   sh scripts/dev.sh test    set up, check the library's includes against its layers and that its
#                             public headers compile on their own, build, run every test (with
#                             CI=true warnings are errors, and the AddressSanitizer and
#                             ThreadSanitizer builds' tests and every fuzz target, FUZZ_SECONDS
#                             in all, default 180, shared evenly among them, run too)
set -eu
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 qt6-base-dev libcrypto++-dev libexpat1-dev libxml2-utils libunwind-dev libcapstone-dev libiberty-dev"

setup() {
  missing=""
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
  fi
}

# CI's builds treat warnings as errors.
build() {
  if [ "${CI:-}" = "true" ]; then werror=ON; else werror=OFF; fi
  cmake --preset "$1" -DVEK_WERROR=$werror >/dev/null
  cmake --build --preset "$1"
}

# Runs every fuzz target of build/fuzz for a bounded time, each on a machine of its own, from its
# seeds in fuzz/corpus/<target>/ (new inputs go to build/fuzz/corpus/<target>/). A crash fails.
# The whole run takes about FUZZ_SECONDS however many targets there are (at least 10 s each).
fuzz() {
  count=0
  for target in build/fuzz/bin/*_fuzz; do
    if [ -x "$target" ]; then count=$((count + 1)); fi
  done
  [ "$count" -gt 0 ] || return 0
  each=$(( ${FUZZ_SECONDS:-180} / count ))
  [ "$each" -ge 10 ] || each=10
  for target in build/fuzz/bin/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "build/fuzz/corpus/$name" "fuzz/corpus/$name"
    echo "Fuzzing $name for $each s"
    build/fuzz/bin/vek-isolate "$target" -max_total_time="$each" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 "build/fuzz/corpus/$name" "fuzz/corpus/$name" || return 1
  done
}

case "${1:-}" in
  start)
    setup
    build default
    echo
    echo "Built into build/default: the libraries VEKGLib (with its Qt companion), VEKnam (its project"
    echo "name database) and the helper VEKhap32, the communication server's library (frames, lines,"
    echo "routing) and the VEKL compiler's library, with the test host and the controller simulator."
    echo "Not there yet: the programs VEKcom32, HaldaTool, VEKtest, ChannelTool, RouteTool, VEKvMsg,"
    echo "the components VEKload, TN471xNet, VEKrealUpgrade, VEKLBrws and the setup helpers; this"
    echo "command starts the communication server once that program exists."
    ;;
  test)
    setup
    status=0
    sh scripts/check_layers.sh || status=$?
    sh scripts/check_headers.sh || status=$?
    build default
    if [ "${CI:-}" = "true" ]; then
      build fuzz
      fuzz || status=$?
      ctest --preset default || status=$?
      build asan
      ctest --preset asan || status=$?
      build tsan
      ctest --preset tsan || status=$?
    else
      ctest --preset default || status=$?
    fi
    exit $status
    ;;
  *)
    echo "usage: sh scripts/dev.sh start|test" >&2
    exit 2
    ;;
esac
