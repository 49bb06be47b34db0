#!/bin/sh
# An install of the build into a product folder of its own: the layout the README gives, programs
# that find their libraries there, and a server started from there that serves the simulator.
# Usage: install_test.sh <source folder> <build folder>
set -u
src=$1
build=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/vek-install.XXXXXX")
product="$root/product"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$product" >"$root/install.out" 2>&1 || { cat "$root/install.out"; exit 1; }
for f in System/VEKcom32 System/VEKhap32 System/libVEKGLib.so System/libVEKnam.so System/libVEKnet.so \
  System/libVEKGLibQt.so System/libVEKcom32Window.so System/VekFile.Enu System/Standard.Enu System/vekcom32.service; do
  [ -e "$product/$f" ] || fail "the install lacks $f"
done
[ -d "$product/SLib" ] && [ -d "$product/ALib" ] || fail "the install lacks SLib or ALib"
find "$product" -name '*.py' | grep -q . && fail "the simulator was installed"
grep -q "ExecStart=$product/System/VEKcom32" "$product/System/vekcom32.service" || fail "the service unit does not name the installed server"
ldd "$product/System/VEKcom32" | grep "libVEKGLib.so" | grep -q "$product/System/" || fail "the installed server does not take the installed library: $(ldd "$product/System/VEKcom32" | grep VEKGLib)"

python3 "$src/testkit/sim/vekline_sim.py" serial --address 1:2 --time-limit 60 >"$root/sim.out" 2>/dev/null &
sim=$!
for _ in $(seq 100); do grep -q READY "$root/sim.out" && break; sleep 0.1; done
pty=$(awk '/READY/ {print $3}' "$root/sim.out")
mkdir -p "$root/machine" "$root/user"
printf '[Device]\nName=Lines\nPort=%s\n' "$pty" >"$root/machine/VEKcom.ini"
printf '[Routing Entry]\nDevice=Lines\nMinPLA=0\nMaxPLA=255\n' >"$root/machine/VEKcomRouting.ini"
# The answers go to a file: the server the tool starts stays after the tool (until idle for 20 s).
printf 'comsynch 010219 0\ncomserver\n' |
  VEK_NAMESPACE="install$$" VEK_MACHINE_FOLDER="$root/machine" VEK_USER_FOLDER="$root/user" VEK_PRODUCT_DIR="$product" \
  VEK_COMSERVER_IDLE=20 VEK_TESTHOST_LIFETIME=60 VEK_SERIAL_MAP= VEK_DRIVE_MAP= "$build/bin/vek-testhost" >"$root/answers" 2>&1
answers=$(cat "$root/answers")
echo "$answers" | grep -q "^ok -1 0 0 0 11 53494d432034332d322020$" || fail "the installed server did not serve 1:2: $answers"
server=$(echo "$answers" | awk '/^ok [0-9]+ [0-9]+$/ {print $2}')
[ -n "$server" ] && [ "$(readlink "/proc/$server/exe")" = "$product/System/VEKcom32" ] ||
  fail "the server that answered is not the installed one: $answers; $(readlink "/proc/$server/exe" 2>/dev/null)"
[ -n "$server" ] && kill -TERM "$server" 2>/dev/null
[ "$failures" -eq 0 ] || exit 1
