#!/bin/sh
# The main job of scripts/dev.sh on a machine of its own: a second start leaves the first alone and
# says where it stands, every address goes to the simulator and no device of the machine is opened,
# stop ends it and status says so; the machine is prepared by vek-setup, and a route added while
# the job runs is used at once and is still there after a new start, where the simulator's channel
# and route are not added twice. Usage: dev_job_test.sh <source folder> <build folder>
set -u
src=$1
build=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/vek-devjob.XXXXXX")
ns="devjob$$"
export VEK_DEV_ROOT="$root/job" VEK_DEV_NAMESPACE="$ns" VEK_DEV_BUILD=0 VEK_DEV_BUILD_DIR="$build" VEK_DEBUG_PAGE_PORT=$((20000 + $$ % 20000))
cd "$src" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cleanup() {
  sh scripts/dev.sh stop >/dev/null 2>&1
  rm -rf "$root"
}
trap cleanup EXIT

# Under strace, where the machine has it, every open of the job's processes is seen.
tracer=""
if command -v strace >/dev/null 2>&1; then tracer="strace -f -qq -e trace=openat -o $root/opens"; fi
# The leak checker of a sanitizer build does not work under ptrace: it is off for the traced start.
if [ -n "$tracer" ]; then
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" $tracer sh scripts/dev.sh start >"$root/first.out" 2>&1 &
else
  sh scripts/dev.sh start >"$root/first.out" 2>&1 &
fi
for _ in $(seq 300); do grep -q "VEKcom32: ready" "$root/first.out" && break; sleep 0.1; done
grep -q "VEKcom32: ready" "$root/first.out" || { cat "$root/first.out"; fail "the first start did not get ready"; exit 1; }
server=$(cat "$root/job/server.pid")

sh scripts/dev.sh start >"$root/second.out" 2>&1
code=$?
[ "$code" -ne 0 ] || fail "a second start exited 0"
grep -q "VEKcom32 pid $server" "$root/second.out" || fail "a second start did not name the running server: $(cat "$root/second.out")"
kill -0 "$server" 2>/dev/null || fail "the first server did not survive the second start"

# The identification of 1:2, a public call to 255:30 and one to an address nothing else answers.
answers=$(printf 'comsynch 010219 0\ncomsynch ff1e19 0\ncomsynch 070919 0\n' |
  VEK_NAMESPACE="$ns" VEK_MACHINE_FOLDER="$root/job/machine" VEK_USER_FOLDER="$root/job/user" \
  VEK_PRODUCT_DIR="$build/product" VEK_TESTHOST_LIFETIME=60 "$build/bin/vek-testhost")
echo "$answers" | grep -q "^ok -1 0 0 0 11 53494d432034332d322020$" || fail "1:2 did not answer its identification: $answers"
[ "$(echo "$answers" | grep -c '^ok')" -eq 3 ] || fail "not every request was answered: $answers"
echo "$answers" | sed -n 4p | grep -q "^ok -1 0 0 0 " && fail "7:9 answered although nothing plays it: $answers"
if ls -l "/proc/$server/fd" 2>/dev/null | grep -q "/dev/ttyS"; then fail "the server holds a device of the machine"; fi
if [ -n "$tracer" ] && grep -E 'openat\(.*"/dev/(ttyS|ttyUSB|ttyACM)' "$root/opens"; then fail "the job opened a device of the machine"; fi
grep -q "Served 255:30 command 0x19 (25)" "$root/first.out" || fail "255:30 was not served by the simulator: $(cat "$root/first.out")"
grep -q "COM1\|ttyS" "$root/first.out" && fail "the job named a device of the machine: $(grep 'COM1\|ttyS' "$root/first.out")"

# The machine as vek-setup left it: the machine data folder in the registry, the simulator's channel.
machine="$root/job/machine/Norrvik"
grep -q "\"MachineFolder\"=\"$machine\"" "$root/job/machine/registry/machine.hive" || fail "MachineFolder is not the machine data folder"
grep -q "^Port = \"$machine/controller\"" "$machine/VEKcom.ini" || fail "the channel Simulator is not the simulator's link: $(cat "$machine/VEKcom.ini")"

ask() {
  printf '%s\n' "$@" | VEK_NAMESPACE="$ns" VEK_MACHINE_FOLDER="$root/job/machine" VEK_USER_FOLDER="$root/job/user" \
    VEK_TESTHOST_LIFETIME=60 "$build/bin/vek-testhost"
}
ident="^ok -1 0 0 0 11 53494d432034332d322020$"
# A route put in front by a tool while the server runs: 3:1 goes to the channel None, which refuses.
routes="$machine/VEKcomRouting.ini"
{ printf '[Routing Entry]\r\nDevice = "None"\r\nMinPLA = "3"\r\nMaxPLA = "3"\r\n\r\n'; cat "$routes"; } >"$routes.new" && mv "$routes.new" "$routes"
refused=""
for _ in $(seq 50); do
  if ! ask 'comsynch 030119 0' | grep -q "$ident"; then refused=1; break; fi
  sleep 0.2
done
[ -n "$refused" ] || fail "the route added while the job runs was not used"
ask 'comsynch 010219 0' | grep -q "$ident" || fail "1:2 no longer answered after the route was added"

sh scripts/dev.sh stop >"$root/stop.out" 2>&1 || fail "stop failed"
for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server" 2>/dev/null && fail "the server still runs after stop"

# A new start keeps what the tools changed and adds nothing twice.
sh scripts/dev.sh start >"$root/again.out" 2>&1 &
for _ in $(seq 300); do grep -q "VEKcom32: ready" "$root/again.out" && break; sleep 0.1; done
grep -q "VEKcom32: ready" "$root/again.out" || { cat "$root/again.out"; fail "the new start did not get ready"; }
grep -q '^Device = "None"' "$routes" || fail "the route added by the tool is gone after a new start: $(cat "$routes")"
[ "$(grep -c '^Name = "Simulator"' "$machine/VEKcom.ini")" -eq 1 ] || fail "the channel Simulator is there twice or not at all"
[ "$(grep -c '^Device = "Simulator"' "$routes")" -eq 1 ] || fail "the simulator's route is there twice or not at all"
grep -q "Added" "$root/again.out" && fail "the new start added settings again: $(grep Added "$root/again.out")"
answers=$(ask 'comsynch 030119 0' 'comsynch 010219 0')
echo "$answers" | sed -n 2p | grep -q "$ident" && fail "3:1 answered although its route goes to None: $answers"
echo "$answers" | sed -n 3p | grep -q "$ident" || fail "1:2 did not answer after a new start: $answers"
server=$(cat "$root/job/server.pid")

sh scripts/dev.sh stop >"$root/stop.out" 2>&1 || fail "stop failed"
for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server" 2>/dev/null && fail "the server still runs after stop"
sh scripts/dev.sh status >"$root/status.out" 2>&1
[ $? -eq 3 ] || fail "status after stop: $(cat "$root/status.out")"
grep -q "does not run" "$root/status.out" || fail "status did not say the job does not run"

[ "$failures" -eq 0 ] || exit 1
