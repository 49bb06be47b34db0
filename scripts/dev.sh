#!/bin/sh
# Sets up a Debian 12 machine for the system, builds it, and starts it or runs its tests.
#   sh scripts/dev.sh start   set up, build, start the system's main job (the communication server
#                             against the controller simulator, until Ctrl-C)
#   sh scripts/dev.sh test    set up, check the library's includes against its layers and that its
#                             public headers compile on their own, build, run every test (with
#                             CI=true warnings are errors, and the AddressSanitizer and
#                             ThreadSanitizer builds' tests and every fuzz target, FUZZ_SECONDS
#                             in all, default 180, shared evenly among them, run too)
set -eu
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 qt6-base-dev libcrypto++-dev libexpat1-dev libxml2-utils libunwind-dev libcapstone-dev libiberty-dev libcups2-dev mscompress imagemagick libinih-dev libboost-dev"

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
# The whole run takes about FUZZ_SECONDS however many targets there are: each gets its even share
# (at least 1 s, so more targets than seconds take a second each).
fuzz() {
  count=0
  for target in build/fuzz/bin/*_fuzz; do
    if [ -x "$target" ]; then count=$((count + 1)); fi
  done
  [ "$count" -gt 0 ] || return 0
  each=$(( ${FUZZ_SECONDS:-180} / count ))
  [ "$each" -ge 1 ] || each=1
  for target in build/fuzz/bin/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "build/fuzz/corpus/$name" "fuzz/corpus/$name"
    echo "Fuzzing $name for $each s"
    build/fuzz/bin/vek-isolate "$target" -max_total_time="$each" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 "build/fuzz/corpus/$name" "fuzz/corpus/$name" || return 1
  done
}

# The system's main job: the communication server VEKcom32 in the foreground, on a machine of its
# own (VEK_NAMESPACE=vekdev, folders below build/dev-machine), with the controller simulator on a
# pty playing the controllers 1:2 and 3:1 and a routing file that routes every address to it.
# It prints what the server does until Ctrl-C.
run_server() {
  root="$(pwd)/build/dev-machine"
  rm -rf "$root"
  mkdir -p "$root/machine" "$root/user" "$root/appdata"
  export VEK_NAMESPACE=vekdev VEK_TEST_ROOT="$root" VEK_MACHINE_FOLDER="$root/machine" \
    VEK_USER_FOLDER="$root/user" VEK_LOCAL_APPDATA="$root/appdata" VEK_DRIVE_MAP= VEK_SERIAL_MAP= \
    VEK_PRODUCT_DIR="$(pwd)/build/default/product"
  python3 testkit/sim/vekline_sim.py serial --address 1:2 --address 3:1 --link "$root/controller" \
    --time-limit 86400 --linger 86400 --log "$root/simulator.log" >"$root/simulator.out" 2>&1 &
  sim=$!
  trap 'kill $sim 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "$root/controller" ] && break; sleep 0.1; done
  printf '[Device]\nName=Lines\nPort=COM1\n\n[VEKcom]\nPublicCalls=ReadOnlyAndSetClock\n' >"$root/machine/VEKcom.ini"
  printf '[Routing Entry]\nDevice=Lines\nMinPLA=0\nMaxPLA=254\nAddress=%s\n' "$(readlink "$root/controller")" \
    >"$root/machine/VEKcomRouting.ini"
  echo "The controller simulator answers 1:2 and 3:1 on $(readlink "$root/controller"); its frames go to"
  echo "$root/simulator.log. The routing file $root/machine/VEKcomRouting.ini routes every address to it."
  echo "A tool reaches the server from another shell (ask 1:2 for its identification, command 25):"
  echo "  VEK_NAMESPACE=vekdev VEK_MACHINE_FOLDER=$root/machine VEK_USER_FOLDER=$root/user \\"
  echo "    VEK_PRODUCT_DIR=$VEK_PRODUCT_DIR build/default/bin/vek-testhost"
  echo "  and type: comsynch 010219 0"
  echo "Starting VEKcom32 (Ctrl-C stops it):"
  build/default/bin/VEKcom32 --verbose || true
}

case "${1:-}" in
  start)
    setup
    build default
    run_server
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
