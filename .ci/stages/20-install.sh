#!/usr/bin/env bash
# The install test: a fresh build installed into a temporary prefix, the
# installed tree moved elsewhere (every file finds its neighbours by relative
# paths), then a small C consumer and a C++ consumer (at C++20 and C++23)
# built against it through the CMake package and through pkg-config (the
# README's own commands among them, run without LD_LIBRARY_PATH), and the
# README's first C example and its C++ example built and run with the
# README's commands, their output compared with the one the README shows.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bash scripts/deps.sh pkg-config

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- building and installing into a temporary prefix"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF -DVODOV32_TOOLS=ON -DVODOV32_WERROR=ON >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

fail() { echo "install test: $*" >&2; exit 1; }
# The release is the one vodov32.h states.
release=$(sed -n 's/^#define VODOV32_VERSION_STRING "\(.*\)"$/\1/p' include/vodov32.h)
[ -n "$release" ] || fail "include/vodov32.h states no VODOV32_VERSION_STRING"
for f in include/vodov32.h include/vodov32.hpp bin/blbtool share/doc/vodov32/LICENSE \
         lib/libvodov32.so lib/libvodov32.so.1 "lib/libvodov32.so.$release" \
         lib/cmake/vodov32/vodov32Config.cmake lib/cmake/vodov32/vodov32ConfigVersion.cmake \
         lib/cmake/vodov32/vodov32Targets.cmake lib/pkgconfig/vodov32.pc; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
soname=$(objdump -p "$prefix/lib/libvodov32.so.$release" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libvodov32.so.1 ] || fail "SONAME is '$soname', not libvodov32.so.1"
version=$("$prefix/bin/blbtool" --version) || fail "the installed blbtool does not run"
[ "$version" = "blbtool $release" ] || fail "blbtool --version says '$version'"
printf '("a"\n "b":x:2:"hi"\n) //a\n' >"$work/a.txt"
"$prefix/bin/blbtool" convert "$work/a.txt" "$work/a.blb" && "$prefix/bin/blbtool" check "$work/a.blb" >/dev/null ||
  fail "the installed blbtool cannot convert and check"

echo "-- consumer through find_package(vodov32 CONFIG)"
cmake -S tests/consumer -B "$work/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
# CMake records the library's folder in what it builds: no LD_LIBRARY_PATH.
env -u LD_LIBRARY_PATH "$work/consumer-cmake/consumer"
env -u LD_LIBRARY_PATH "$work/consumer-cmake/consumer_cpp"
env -u LD_LIBRARY_PATH "$work/consumer-cmake/consumer_cpp_target"
cmake -S tests/consumer -B "$work/consumer-cmake23" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCONSUMER_CXX_STANDARD=23 >/dev/null
cmake --build "$work/consumer-cmake23" >/dev/null
env -u LD_LIBRARY_PATH "$work/consumer-cmake23/consumer_cpp"

echo "-- consumer through pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion vodov32)" = "$release" ] || fail "pkg-config does not report version $release"
cc=${CC:-cc}
libdir=$(pkg-config --variable=libdir vodov32)
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.c \
  -DEXPECTED_VERSION="\"$(pkg-config --modversion vodov32)\"" $(pkg-config --cflags --libs vodov32) \
  -Wl,-rpath,"$libdir" -o "$work/consumer-pc"
env -u LD_LIBRARY_PATH "$work/consumer-pc"

# A README block of shell commands, run as written in a folder of its own,
# with the README's prefix /opt/vodov32 replaced by the test's and nothing
# else in the environment pointing at the library.
run_readme_commands() { # run_readme_commands SECTION PATTERN FOLDER
  awk -v section="$1" -v pattern="$2" '
    index($0, section) == 1 {s = 1; next}
    s && /^## / {exit}
    s && /^```sh$/ {b = 1; block = ""; next}
    b && /^```$/ {b = 0; if (block ~ pattern) {printf "%s", block; exit}; next}
    b {block = block $0 "\n"}' "$root/README.md" | sed "s|/opt/vodov32|$prefix|g" >"$3/commands.sh"
  [ -s "$3/commands.sh" ] || fail "no pkg-config commands in the README's section '$1'"
  (cd "$3" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH bash -euo pipefail commands.sh)
}

echo "-- the README's pkg-config lines for an application"
mkdir "$work/app"
cp tests/consumer/consumer.c "$work/app/app.c"
run_readme_commands "## Installing" pkg-config "$work/app"
env -u LD_LIBRARY_PATH "$work/app/app"
cxx=${CXX:-c++}
for std in c++20 c++23; do
  # shellcheck disable=SC2046
  "$cxx" -std=$std -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.cpp \
    $(pkg-config --cflags --libs vodov32) -Wl,-rpath,"$libdir" -o "$work/consumer-cpp-pc"
  env -u LD_LIBRARY_PATH "$work/consumer-cpp-pc"
done

# The README's first C example, exactly as the README shows it.
awk '/^```c$/ {inside = 1; next} inside && /^```$/ {exit} inside' "$root/README.md" >"$work/readme.c"
if [ -s "$work/readme.c" ]; then
  echo "-- the README's C example"
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$work/readme.c" \
    $(pkg-config --cflags --libs vodov32) -o "$work/readme"
  # ...built and run with the README's own commands, it prints what the
  # README says it prints (the text block after it).
  mkdir "$work/first"
  cp "$work/readme.c" "$work/first/first.c"
  run_readme_commands "## A first program" pkg-config "$work/first" >"$work/readme.out"
  awk '/^## A first program/ {s = 1} s && /^```text$/ {b = 1; next} b && /^```$/ {exit} b' \
    "$root/README.md" >"$work/readme.expected"
  diff "$work/readme.expected" "$work/readme.out" || fail "the README's C example prints something else"
fi
# The README's C++ example, built with the README's own commands (the run
# path included: it runs without LD_LIBRARY_PATH), and what it prints.
awk '/^## From C\+\+/ {s = 1} s && /^```cpp$/ {b = 1; next} b && /^```$/ {exit} b' "$root/README.md" >"$work/readme.cpp"
if [ -s "$work/readme.cpp" ]; then
  echo "-- the README's C++ example"
  mkdir "$work/cpp"
  cp "$work/readme.cpp" "$work/cpp/app.cpp"
  run_readme_commands "## From C++" pkg-config "$work/cpp"
  env -u LD_LIBRARY_PATH "$work/cpp/app" >"$work/readme-cpp.out"
  awk '/^## From C\+\+/ {s = 1} s && /^```text$/ {b = 1; next} b && /^```$/ {exit} b' \
    "$root/README.md" >"$work/readme-cpp.expected"
  diff "$work/readme-cpp.expected" "$work/readme-cpp.out" || fail "the README's C++ example prints something else"
fi
echo "-- install test passed"
