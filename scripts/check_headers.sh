#!/bin/sh
# Checks that every public header of the library and of its Qt companion compiles on its own, with only the public
# include folder on the include path, as a caller of another library sees it. The library states
# one public dependency in CMake: the platform layer's OS-free headers whose native handles and
# wait sets the loop interface names (and the mark they are declared with); only those are on
# the path too.
#   sh scripts/check_headers.sh [compiler]
set -eu
cd "$(dirname "$0")/.."
compiler=${1:-${CXX:-c++}}
public_platform_headers="export.h native_handle.h wait_set.h"
status=0
errors=$(mktemp)
platform=$(mktemp -d)
trap 'rm -rf "$errors" "$platform"' EXIT
mkdir "$platform/platform"
for header in $public_platform_headers; do cp "platform/include/platform/$header" "$platform/platform/"; done
for header in vekglib/include/vekglib/*.h; do
  name=${header#vekglib/include/}
  if ! printf '#include "%s"\n#include "%s"\n' "$name" "$name" |
      "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror -I vekglib/include -I "$platform" -x c++ - 2>"$errors"; then
    echo "$name does not compile on its own:"
    sed 's/^/  /' "$errors" | head -n 5
    status=1
  fi
done
# The Qt companion's public headers, with the library's and Qt's include folders only.
qt_flags=$(pkg-config --cflags Qt6Widgets)
for header in vekglib/qt/include/vekglib/qt/*.h; do
  name=${header#vekglib/qt/include/}
  # shellcheck disable=SC2086
  if ! printf '#include "%s"\n#include "%s"\n' "$name" "$name" |
      "$compiler" -std=c++20 -fsyntax-only -fPIC -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror -I vekglib/include -I vekglib/qt/include -I "$platform" $qt_flags -x c++ - 2>"$errors"; then
    echo "$name does not compile on its own:"
    sed 's/^/  /' "$errors" | head -n 5
    status=1
  fi
done
exit $status
