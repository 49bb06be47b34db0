#!/bin/sh
# Sets up a Debian 12 machine for the system, builds it, and starts it or runs its tests.
#   sh scripts/dev.sh start   set up, build what it runs, prepare the machine with vek-setup and start
#                             the system's main job (the communication server in the user's default
#                             scope against the controller simulator, until Ctrl-C); exits 1 and
#                             touches nothing when the job already runs
#   sh scripts/dev.sh stop    end the main job (and a server a tool started in its namespace)
#   sh scripts/dev.sh status  say whether the main job runs and how a tool reaches it
#   sh scripts/dev.sh halda   set up, build HaldaTool, start the simulated Halda controller at 12:7
#                             on a pty with a route to it in a namespace of its own, and run
#                             HaldaTool on the demo document testkit/halda/Office.rtc (offscreen
#                             where there is no display; HALDA_SECONDS=n closes it after n s)
#   sh scripts/dev.sh test    set up, check the library's includes against its layers, that its
#                             public headers compile on their own and the sources' layout, build,
#                             run every test (with
#                             CI=true warnings are errors, and the AddressSanitizer and
#                             ThreadSanitizer builds' tests and every fuzz target, FUZZ_SECONDS
#                             in all, default 180, shared evenly among them, run too, the fuzz
#                             targets beside the default suite); TEST_JOBS tests run at once
#                             (default twice the processors, at most 16); a failed test runs
#                             once more on its own, and the end lists what failed
set -eu
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build g++ clang-format make pkg-config libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 qt6-base-dev qt6-charts-dev libqt6opengl6-dev libcrypto++-dev libexpat1-dev libxml2-utils libunwind-dev libcapstone-dev libiberty-dev libcups2-dev mscompress imagemagick libinih-dev libboost-dev strace poppler-utils libacl1-dev acl"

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

# CI's builds treat warnings as errors: there every preset but werror is configured with
# VEK_WERROR=ON (werror has it already), so CI builds and tests build/default itself and needs no
# second build of the same sources. The targets after the preset, when given, are all that is built.
build() {
  preset=$1
  shift
  if [ "${CI:-}" = "true" ] && [ "$preset" != werror ]; then
    cmake --preset "$preset" -DVEK_WERROR=ON >/dev/null
  else
    cmake --preset "$preset" >/dev/null
  fi
  if [ $# -gt 0 ]; then cmake --build --preset "$preset" --target "$@"; else cmake --build --preset "$preset"; fi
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

# Runs one preset's tests. Most tests spend their time waiting for other processes, lines and
# time-outs (a suite keeps two to five processors busy at 16 at once on 8), so TEST_JOBS (default
# twice the processors, at most 16) run at once. Tests that fail run once more, one at a time: a
# test that passes then is listed at the end as passed only on its second run (a test disturbed by
# the load of the whole suite); one that fails again fails the job. The lists come last, where a
# long log's last lines still show them.
run_tests() {
  jobs=${TEST_JOBS:-$(( $(nproc) * 2 ))}
  [ "$jobs" -le 16 ] || jobs=16
  ctest --preset "$1" -j "$jobs" && return 0
  log="build/$1/Testing/Temporary/LastTestsFailed.log"
  [ -f "$log" ] || { status=8; failed="$failed $1"; return 0; }
  cp "$log" "build/$1/Testing/Temporary/FirstRunFailed.log"
  echo "Running the failed tests of $1 once more, one at a time:"
  sed 's/^/  /' "$log"
  if ctest --preset "$1" --rerun-failed -j1; then
    rerun="$rerun $1"
  else
    status=8
    failed="$failed $1"
  fi
}

summary() {
  for what in $rerun; do
    echo "Passed only on a second run in $what:"
    sed 's/^/  /' "build/$what/Testing/Temporary/FirstRunFailed.log"
  done
  [ -n "$failed" ] || { echo "Every check and test passed."; return 0; }
  for what in $failed; do
    echo "Failed: $what"
    log="build/$what/Testing/Temporary/LastTestsFailed.log"
    if [ -f "build/$what/CMakeCache.txt" ] && [ -f "$log" ]; then sed 's/^/  /' "$log"; fi
  done
}

# The system's main job: the communication server VEKcom32 in the user's default scope, with no
# VEK_* variable, so that every tool of the same user reaches it from any shell. vek-setup first
# prepares the machine (as an installer would: the machine data folder in the registry, the product
# folder, the seed) and adds the channel "Simulator" (its Port the simulator's fixed link
# "controller" in the machine data folder) and a route of every address to it, each only when
# missing, so that channels and routes made with ChannelTool and RouteTool survive a restart. The
# controller simulator on a pty plays the controllers 1:2 and 3:1. It prints what the server does
# until Ctrl-C or `sh scripts/dev.sh stop`; a job already running is left alone.
# VEK_DEV_NAMESPACE puts the job on a machine of its own instead (its own tests do): that namespace,
# and the system folder, user and application-data folders below VEK_DEV_ROOT. VEK_DEV_ROOT (default
# build/dev-machine) also holds the job's own files (pids, logs). VEK_DEV_BUILD_DIR is the build it
# runs; VEK_DEV_BUILD=0 skips set-up and build.
ROOT="${VEK_DEV_ROOT:-$(pwd)/build/dev-machine}"
NAMESPACE="${VEK_DEV_NAMESPACE:-}"
BUILD="${VEK_DEV_BUILD_DIR:-$(pwd)/build/default}"

# The pids of the job scope's servers of this user, whoever started them (the job, or a tool
# after it): those with the job's namespace, or with none in the default scope.
namespace_servers() {
  for d in /proc/[0-9]*; do
    [ "$(cat "$d/comm" 2>/dev/null)" = VEKcom32 ] || continue
    [ -O "$d" ] || continue
    found=$({ tr '\0' '\n' <"$d/environ"; } 2>/dev/null | sed -n 's/^VEK_NAMESPACE=//p')
    if [ -n "$NAMESPACE" ]; then
      [ "$found" = "$NAMESPACE" ] && echo "${d#/proc/}"
    else
      { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -q '^VEK_NAMESPACE=' || echo "${d#/proc/}"
    fi
  done
  return 0
}

job_pid() {
  [ -f "$ROOT/job.pid" ] || return 1
  pid=$(cat "$ROOT/job.pid")
  kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

tool_command() {
  if [ -n "$NAMESPACE" ]; then
    echo "  VEK_NAMESPACE=$NAMESPACE VEK_MACHINE_FOLDER=$ROOT/machine VEK_USER_FOLDER=$ROOT/user \\"
    echo "    VEK_LOCAL_APPDATA=$ROOT/appdata $BUILD/bin/vek-testhost"
  else
    echo "  $BUILD/bin/vek-testhost        (as the same user, with no VEK_* variable set)"
  fi
  echo "  and type: comsynch 010219 0   (help comsynch explains its answer; exit ends the host)"
}

# The sample module (testkit/sample/Demo) in the job's own folder, and the command that compiles
# its task and loads it into the simulator's controller 1:2.
sample_module() {
  mkdir -p "$ROOT/Plant/Demo"
  : >"$ROOT/Plant/Modules.Dir"
  cp testkit/sample/Demo/exists.mod testkit/sample/Demo/Load.mdl testkit/sample/Demo/Demo.tse "$ROOT/Plant/Demo/"
  echo "The sample module lies in $ROOT/Plant/Demo; this compiles its task Demo.tse and loads it into 1:2:"
  if [ -n "$NAMESPACE" ]; then
    echo "  VEK_NAMESPACE=$NAMESPACE VEK_MACHINE_FOLDER=$ROOT/machine VEK_USER_FOLDER=$ROOT/user \\"
    echo "    VEK_LOCAL_APPDATA=$ROOT/appdata $BUILD/bin/VEKload -m $ROOT/Plant/Demo -s \"/L /R /C\" Demo.tse"
  else
    echo "  $BUILD/bin/VEKload -m $ROOT/Plant/Demo -s \"/L /R /C\" Demo.tse"
  fi
}

status() {
  if pid=$(job_pid); then
    echo "The main job runs: VEKcom32 pid $(cat "$ROOT/server.pid" 2>/dev/null), the simulator on $(cat "$ROOT/controller.pty" 2>/dev/null)."
    echo "A tool reaches it from another shell:"
    tool_command
    return 0
  fi
  others=$(namespace_servers | tr '\n' ' ')
  if [ -n "$others" ]; then
    echo "The main job does not run, but a server of its scope does (pid $others): a tool started it."
    echo "sh scripts/dev.sh stop ends it now."
    return 0
  fi
  echo "The main job does not run (sh scripts/dev.sh start starts it)."
  return 3
}

# Ends the job's server (in order, with SIGTERM), the simulator and any server a tool started in
# the job's scope; waits up to 10 s for each.
stop() {
  stopped=""
  for f in server.pid simulator.pid job.pid; do
    [ -f "$ROOT/$f" ] || continue
    pid=$(cat "$ROOT/$f")
    if [ "$f" != job.pid ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null && stopped="$stopped $pid"; fi
  done
  for pid in $(namespace_servers); do kill -TERM "$pid" 2>/dev/null && stopped="$stopped $pid"; done
  for pid in $stopped; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -f "$ROOT/server.pid" "$ROOT/simulator.pid" "$ROOT/job.pid"
  if [ -n "$stopped" ]; then echo "Stopped:$stopped"; else echo "Nothing of the main job was running."; fi
}

run_server() {
  if pid=$(job_pid); then
    echo "The main job already runs (sh scripts/dev.sh start, pid $pid; VEKcom32 pid $(cat "$ROOT/server.pid" 2>/dev/null))." >&2
    echo "Its files are left as they are. A tool reaches it from another shell:" >&2
    tool_command >&2
    echo "sh scripts/dev.sh stop ends it." >&2
    exit 1
  fi
  others=$(namespace_servers | tr '\n' ' ')
  if [ -n "$others" ]; then
    echo "A server of the main job's scope still runs (pid $others), started by a tool or by hand;" >&2
    echo "sh scripts/dev.sh stop ends it. Nothing was started." >&2
    exit 1
  fi
  mkdir -p "$ROOT"
  rm -f "$ROOT/simulator.out" "$ROOT/setup.out" "$ROOT/controller.pty"
  if [ -n "$NAMESPACE" ]; then
    mkdir -p "$ROOT/machine" "$ROOT/user" "$ROOT/appdata"
    export VEK_NAMESPACE="$NAMESPACE" VEK_TEST_ROOT="$ROOT" VEK_MACHINE_FOLDER="$ROOT/machine" \
      VEK_USER_FOLDER="$ROOT/user" VEK_LOCAL_APPDATA="$ROOT/appdata" VEK_DRIVE_MAP= VEK_SERIAL_MAP=
    unset VEK_PRODUCT_DIR
  else
    # The user's default scope and folders: no VEK_* variable but the job's own.
    for v in $(env | sed -n 's/^\(VEK_[A-Za-z0-9_]*\)=.*/\1/p'); do
      case "$v" in VEK_DEV_*) ;; *) unset "$v" ;; esac
    done
  fi
  if ! "$BUILD/bin/vek-setup" --product "$BUILD/product" --simulator-port controller >"$ROOT/setup.out" 2>&1; then
    cat "$ROOT/setup.out" >&2
    echo "vek-setup failed (run sh scripts/dev.sh start as root the first time); nothing was started." >&2
    exit 1
  fi
  cat "$ROOT/setup.out"
  machine=$(sed -n 's/^Machine data folder: *//p' "$ROOT/setup.out")
  echo $$ >"$ROOT/job.pid"
  python3 testkit/sim/vekline_sim.py serial --address 1:2 --address 3:1 --link "$machine/controller" \
    --time-limit 86400 --linger 86400 --log "$ROOT/simulator.log" >"$ROOT/simulator.out" 2>&1 &
  echo $! >"$ROOT/simulator.pid"
  trap 'stop >/dev/null; exit 0' INT TERM
  trap 'stop >/dev/null' EXIT
  for _ in $(seq 100); do grep -q '^READY' "$ROOT/simulator.out" 2>/dev/null && [ -e "$machine/controller" ] && break; sleep 0.1; done
  pty=$(readlink "$machine/controller")
  echo "$pty" >"$ROOT/controller.pty"
  echo "The controller simulator answers 1:2 and 3:1 on $pty (linked from $machine/controller); its frames go"
  echo "to $ROOT/simulator.log. The channel \"Simulator\" of $machine/VEKcom.ini is its port, and a route of"
  echo "$machine/VEKcomRouting.ini sends every address there; what ChannelTool and RouteTool change stays."
  echo "A tool reaches the server from another shell (ask 1:2 for its identification, command 25 = 0x19):"
  tool_command
  sample_module
  echo "Starting VEKcom32 (Ctrl-C or sh scripts/dev.sh stop ends it; sh scripts/dev.sh status tells):"
  # The server runs in the background of this shell, which waits for it and ends it on Ctrl-C.
  "$BUILD/bin/VEKcom32" --verbose &
  echo $! >"$ROOT/server.pid"
  wait "$(cat "$ROOT/server.pid")" || true
}

# HaldaTool on the demo document against the simulated Halda controller, in a namespace and
# folders of its own under $ROOT/halda; the communication server starts with the first request.
run_halda() {
  hroot="$ROOT/halda"
  rm -rf "$hroot"
  mkdir -p "$hroot/machine" "$hroot/user" "$hroot/appdata" "$hroot/documents"
  export VEK_NAMESPACE="halda-dev-$$" VEK_TEST_ROOT="$hroot" VEK_MACHINE_FOLDER="$hroot/machine" \
    VEK_USER_FOLDER="$hroot/user" VEK_LOCAL_APPDATA="$hroot/appdata" VEK_PRODUCT_DIR="$BUILD/product" \
    VEK_DRIVE_MAP= VEK_SERIAL_MAP= VEK_COMSERVER_IDLE=20
  cp testkit/halda/Office.rtc "$hroot/documents/Office.rtc"
  python3 testkit/sim/vekline_sim.py serial --model halda --halda-table haldatool/comm/library/halda_library.tsv \
    --address 12:7 --time-limit 86400 --log "$hroot/simulator.log" >"$hroot/simulator.out" 2>&1 &
  sim=$!
  for _ in $(seq 100); do grep -q '^READY' "$hroot/simulator.out" 2>/dev/null && break; sleep 0.1; done
  pty=$(sed -n 's/^READY serial \([^ ]*\).*/\1/p' "$hroot/simulator.out")
  if [ -z "$pty" ]; then
    cat "$hroot/simulator.out" >&2
    kill -TERM "$sim" 2>/dev/null || true
    echo "The simulator did not start." >&2
    exit 1
  fi
  printf '[Device]\r\nName=Lines\r\nPort=COM1\r\n' >"$hroot/machine/VEKcom.ini"
  printf '[Routing Entry]\r\nDevice=Lines\r\nMinPLA=1\r\nMaxPLA=255\r\nAddress=%s\r\n' "$pty" >"$hroot/machine/VEKcomRouting.ini"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
  echo "The simulated Halda controller answers 12:7 on $pty; its frames go to $hroot/simulator.log."
  echo "HaldaTool opens $hroot/documents/Office.rtc${QT_QPA_PLATFORM:+ (offscreen)}; closing its window ends it."
  "$BUILD/bin/HaldaTool" "$hroot/documents/Office.rtc" &
  tool=$!
  if [ -n "${HALDA_SECONDS:-}" ]; then (sleep "$HALDA_SECONDS"; kill -TERM "$tool" 2>/dev/null) & fi
  status=0
  wait "$tool" || status=$?
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  echo "HaldaTool ended with $status."
  return "$status"
}

# What the main job runs: the server, what it loads and starts, the test host (the target vek-job).
JOB_TARGETS="vek-job"

case "${1:-}" in
  start)
    if pid=$(job_pid); then run_server; fi
    if [ "${VEK_DEV_BUILD:-1}" != 0 ]; then
      setup
      build default $JOB_TARGETS
    fi
    run_server
    ;;
  halda)
    if [ "${VEK_DEV_BUILD:-1}" != 0 ]; then
      setup
      build default HaldaTool VEKcom32 halda_program_library
    fi
    run_halda
    ;;
  stop)
    stop
    ;;
  status)
    status
    ;;
  test)
    setup
    status=0
    failed=""
    rerun=""
    sh scripts/check_headers.sh || { status=$?; failed="$failed headers"; }
    sh scripts/check_format.sh || { status=$?; failed="$failed format"; }
    build default
    sh scripts/check_layers.sh || { status=$?; failed="$failed layers"; }
    if [ "${CI:-}" = "true" ]; then
      build fuzz
      # The fuzz targets take one processor at a time: they run beside the default suite, which
      # leaves most processors idle, and their output waits in build/fuzz/fuzz.log until both end.
      fuzz >build/fuzz/fuzz.log 2>&1 &
      fuzz_pid=$!
      run_tests default
      fuzz_status=0
      wait "$fuzz_pid" || fuzz_status=$?
      cat build/fuzz/fuzz.log
      [ "$fuzz_status" -eq 0 ] || { status=$fuzz_status; failed="$failed fuzz"; }
      build asan
      run_tests asan
      build tsan
      run_tests tsan
    else
      build default
      run_tests default
    fi
    summary
    exit $status
    ;;
  *)
    echo "usage: sh scripts/dev.sh start|stop|status|halda|test" >&2
    exit 2
    ;;
esac
