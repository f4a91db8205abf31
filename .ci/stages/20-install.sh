#!/usr/bin/env bash
# The install test. A release build (no debug information, installed with
# --strip) installed into a temporary prefix, which is then moved elsewhere
# (every file finds its neighbours by relative paths); both libraries, the
# headers, blbtool, the CMake package and both pkg-config files are there,
# and nothing installed carries debug information. Then the consumers in
# tests/consumer: through the installed CMake package (the shared and the
# static library, C and C++ at C++20 and C++23), through pkg-config (C and
# C++, shared and --static, vodov32-cpp with its own standard and run path),
# and from the source tree through add_subdirectory and through FetchContent
# from its local path; every program runs without LD_LIBRARY_PATH, and the
# static ones without the shared library. Last, the documentation's install
# commands as written, its pkg-config and CMake lines, and its first C
# program and C++ example, their output compared with the one it shows.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bash scripts/deps.sh --main pkg-config

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

echo "-- release build installed with --strip into a temporary prefix"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVODOV32_TESTS=OFF -DVODOV32_EXAMPLES=OFF -DVODOV32_TOOLS=ON -DVODOV32_WERROR=ON >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" --prefix "$work/staged" --strip >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

# The release is the one vodov32.h states.
release=$(sed -n 's/^#define VODOV32_VERSION_STRING "\(.*\)"$/\1/p' include/vodov32.h)
[ -n "$release" ] || fail "include/vodov32.h states no VODOV32_VERSION_STRING"
installed_files="include/vodov32.h include/vodov32.hpp bin/blbtool share/doc/vodov32/LICENSE
  share/doc/vodov32/README.md share/doc/vodov32/docs/blbtool.md share/doc/vodov32/docs/reference.md
  lib/libvodov32.so lib/libvodov32.so.1 lib/libvodov32.so.$release lib/libvodov32.a
  lib/cmake/vodov32/vodov32Config.cmake lib/cmake/vodov32/vodov32ConfigVersion.cmake
  lib/cmake/vodov32/vodov32Targets.cmake lib/pkgconfig/vodov32.pc lib/pkgconfig/vodov32-cpp.pc"
check_installed() { # check_installed PREFIX
  local f
  for f in $installed_files; do
    [ -e "$1/$f" ] || fail "$f was not installed in $1"
  done
}
# debug_sections FILE: the names of FILE's debug sections (an archive's members' too).
debug_sections() { readelf -S --wide "$1" | grep -oE '\.z?debug_[a-z_]+' | sort -u | tr '\n' ' ' || true; }
check_installed "$prefix"
for f in bin/blbtool "lib/libvodov32.so.$release" lib/libvodov32.a; do
  sections=$(debug_sections "$prefix/$f")
  [ -z "$sections" ] || fail "the installed $f carries debug information: $sections"
  echo "$f: $(stat -c %s "$prefix/$f") bytes, no debug information"
done
soname=$(objdump -p "$prefix/lib/libvodov32.so.$release" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libvodov32.so.1 ] || fail "SONAME is '$soname', not libvodov32.so.1"
version=$("$prefix/bin/blbtool" --version) || fail "the installed blbtool does not run"
[ "$version" = "blbtool $release" ] || fail "blbtool --version says '$version'"
printf '("a"\n "b":x:2:"hi"\n) //a\n' >"$work/a.txt"
"$prefix/bin/blbtool" convert "$work/a.txt" "$work/a.blb" && "$prefix/bin/blbtool" check "$work/a.blb" >/dev/null ||
  fail "the installed blbtool cannot convert and check"

# no_shared_library PROGRAM: PROGRAM does not load libvodov32.so.
no_shared_library() {
  if readelf -d "$1" | grep -q 'NEEDED.*libvodov32'; then fail "$1 needs the shared library"; fi
}
# run_consumers BUILD: every consumer program of BUILD runs, with nothing
# in the environment pointing at the library.
run_consumers() {
  local p
  for p in consumer consumer_static consumer_cpp consumer_cpp_target; do
    env -u LD_LIBRARY_PATH "$1/$p" >/dev/null || fail "$1/$p failed"
  done
  no_shared_library "$1/consumer_static"
}

echo "-- consumers through find_package(vodov32 CONFIG): shared, static, C++20 and C++23"
for std in 20 23; do
  cmake -S tests/consumer -B "$work/consumer-cmake$std" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCONSUMER_CXX_STANDARD=$std >/dev/null
  cmake --build "$work/consumer-cmake$std" >/dev/null
  # CMake records the library's folder in what it builds: no LD_LIBRARY_PATH.
  run_consumers "$work/consumer-cmake$std"
done

for way in subdirectory fetchcontent; do
  echo "-- consumers with the source tree through $way"
  build=$work/consumer-$way
  cmake -S tests/consumer -B "$build" -G Ninja -DCONSUMER_VODOV32=$way -DVODOV32_SOURCE_DIR="$root" \
    >"$build.log" 2>&1 || { cat "$build.log"; fail "the $way consumer does not configure"; }
  cmake --build "$build" >"$build.log" 2>&1 || { cat "$build.log"; fail "the $way consumer does not build"; }
  run_consumers "$build"
  # Only the library was built of vodov32's tree.
  [ ! -e "$build/vodov32/tools" ] && [ ! -e "$build/_deps/vodov32-build/tools" ] ||
    fail "the $way consumer built blbtool"
done
# Asked for, the tool comes too: a parent's plain variable is an answer.
cmake -S tests/consumer -B "$work/consumer-asked" -G Ninja -DCONSUMER_VODOV32=subdirectory \
  -DVODOV32_SOURCE_DIR="$root" -DVODOV32_TOOLS=ON >/dev/null 2>&1 || fail "the consumer asking for blbtool does not configure"
grep -q 'blbtool' "$work/consumer-asked/build.ninja" || fail "a consumer that asks for blbtool does not get it"
if grep -q 'vodov32_tests' "$work/consumer-asked/build.ninja"; then fail "a consumer that asks for blbtool gets the tests"; fi

echo "-- consumers through pkg-config: C and C++, shared and --static"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion vodov32)" = "$release" ] || fail "pkg-config does not report version $release"
[ "$(pkg-config --modversion vodov32-cpp)" = "$release" ] || fail "pkg-config does not report vodov32-cpp $release"
cc=${CC:-cc}
cxx=${CXX:-c++}
libdir=$(pkg-config --variable=libdir vodov32)
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.c \
  -DEXPECTED_VERSION="\"$(pkg-config --modversion vodov32)\"" $(pkg-config --cflags --libs vodov32) \
  -Wl,-rpath,"$libdir" -o "$work/consumer-pc"
env -u LD_LIBRARY_PATH "$work/consumer-pc" >/dev/null
# The static library, linked through --static (the C++ runtime comes from
# Libs.private); the program runs with the shared library out of reach.
# shellcheck disable=SC2046
"$cc" -static -std=c11 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.c \
  $(pkg-config --static --cflags --libs vodov32) -o "$work/consumer-pc-static"
no_shared_library "$work/consumer-pc-static"
mv "$prefix/lib" "$prefix/lib.away"
env -u LD_LIBRARY_PATH "$work/consumer-pc-static" >/dev/null || fail "the static consumer needs the installed lib folder"
mv "$prefix/lib.away" "$prefix/lib"
for std in c++20 c++23; do
  # shellcheck disable=SC2046
  "$cxx" -std=$std -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.cpp \
    $(pkg-config --cflags --libs vodov32) -Wl,-rpath,"$libdir" -o "$work/consumer-cpp-pc"
  env -u LD_LIBRARY_PATH "$work/consumer-cpp-pc" >/dev/null
done
# vodov32-cpp brings the standard and the run path: no -std, no -Wl,-rpath.
pkg-config --cflags vodov32-cpp | grep -q -- '-std=c++20' || fail "vodov32-cpp.pc gives no -std=c++20"
# shellcheck disable=SC2046
"$cxx" -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.cpp $(pkg-config --cflags --libs vodov32-cpp) \
  -o "$work/consumer-cpp-pc"
env -u LD_LIBRARY_PATH "$work/consumer-cpp-pc" >/dev/null || fail "the vodov32-cpp consumer does not run without LD_LIBRARY_PATH"
# shellcheck disable=SC2046
"$cxx" -static -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.cpp \
  $(pkg-config --static --cflags --libs vodov32-cpp) -o "$work/consumer-cpp-pc-static"
no_shared_library "$work/consumer-cpp-pc-static"
env -u LD_LIBRARY_PATH "$work/consumer-cpp-pc-static" >/dev/null

# Where the documentation keeps what this stage runs: the install section
# (its install commands, its pkg-config lines and its CMake lines), the first
# C program and the C++ example, each a file and a heading in it.
install_doc=README.md install_section="## Installing"
first_doc=README.md first_section="## A first program"
cpp_doc=README.md cpp_section="## From C++"

# doc_block FILE SECTION LANG [PATTERN]: the first LANG block of the section
# of FILE that starts with the heading SECTION (up to the next heading of its
# level or above) and matches PATTERN.
doc_block() {
  awk -v section="$2" -v lang="$3" -v pattern="${4:-}" '
    function level(line) { match(line, /^#+/); return RLENGTH }
    !s && !fence && index($0, section) == 1 {s = 1; depth = level($0); next}
    s && !fence && /^#+ / && level($0) <= depth {exit}
    /^```/ && !fence {fence = 1; if (s && $0 == "```" lang) {b = 1; block = ""}; next}
    /^```$/ && fence {fence = 0; if (b && block ~ pattern) {printf "%s", block; exit}; b = 0; next}
    b {block = block $0 "\n"}' "$root/$1"
}
# A block of shell commands, run as written in a folder of its own (the
# source tree for the install commands), with the documented prefix
# /opt/vodov32 replaced by the test's and nothing else in the environment
# pointing at the library.
run_doc_commands() { # run_doc_commands FILE SECTION PATTERN FOLDER [PREFIX]
  doc_block "$1" "$2" sh "$3" | sed "s|/opt/vodov32|${5:-$prefix}|g" >"$work/commands.sh"
  [ -s "$work/commands.sh" ] || fail "no commands with '$3' in $1, section '$2'"
  (cd "$4" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH bash -euo pipefail "$work/commands.sh")
}

echo "-- the install commands of $install_doc"
run_doc_commands "$install_doc" "$install_section" "cmake --install" "$root" "$work/readme-prefix" \
  >"$work/readme-install.log" 2>&1 || { cat "$work/readme-install.log"; fail "the documented install commands fail"; }
check_installed "$work/readme-prefix"
sections=$(debug_sections "$work/readme-prefix/bin/blbtool")
if [ -n "$sections" ]; then
  # Reported, not failed: the documentation's own text says which build it installs.
  echo "note: the documented install carries debug information (blbtool:" \
       "$(stat -c %s "$work/readme-prefix/bin/blbtool") bytes); a release install builds Release and installs with --strip"
fi

echo "-- the pkg-config lines of $install_doc for an application"
mkdir "$work/app"
# The lines build app.c, and may build app.cpp too.
cp tests/consumer/consumer.c "$work/app/app.c"
cp tests/consumer/consumer.cpp "$work/app/app.cpp"
run_doc_commands "$install_doc" "$install_section" pkg-config "$work/app"
env -u LD_LIBRARY_PATH "$work/app/app"

# The documented CMake lines, each inside a project of one C program app.c:
# through the installed package, and from the source tree (which the lines
# name third_party/vodov32) through add_subdirectory.
for pattern in find_package add_subdirectory; do
  block=$(doc_block "$install_doc" "$install_section" cmake "$pattern")
  if [ -z "$block" ]; then
    echo "note: $install_doc, section '$install_section', shows no CMake lines with $pattern"
    continue
  fi
  echo "-- the CMake lines of $install_doc with $pattern"
  project=$work/readme-$pattern
  mkdir -p "$project/third_party"
  ln -s "$root" "$project/third_party/vodov32"
  cp tests/consumer/consumer.c "$project/app.c"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(app C)\nadd_executable(app app.c)\n%s\n' "$block" \
    >"$project/CMakeLists.txt"
  (cmake -S "$project" -B "$project/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" &&
     cmake --build "$project/build") >"$project.log" 2>&1 ||
    { cat "$project.log"; fail "the CMake lines with $pattern do not build"; }
  env -u LD_LIBRARY_PATH "$project/build/app" >/dev/null || fail "the CMake program with $pattern fails"
done

# The first C program, exactly as shown, built and run with the commands
# shown beside it: it prints what the text block after it says.
doc_block "$first_doc" "$first_section" c >"$work/readme.c"
[ -s "$work/readme.c" ] || fail "no C program in $first_doc, section '$first_section'"
echo "-- the C program of $first_doc"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$work/readme.c" \
  $(pkg-config --cflags --libs vodov32) -o "$work/readme"
mkdir "$work/first"
cp "$work/readme.c" "$work/first/first.c"
run_doc_commands "$first_doc" "$first_section" pkg-config "$work/first" >"$work/readme.out"
doc_block "$first_doc" "$first_section" text >"$work/readme.expected"
diff "$work/readme.expected" "$work/readme.out" || fail "the C program of $first_doc prints something else"

# The C++ example, built with the commands shown (the run path included: it
# runs without LD_LIBRARY_PATH), and what it prints.
doc_block "$cpp_doc" "$cpp_section" cpp >"$work/readme.cpp"
[ -s "$work/readme.cpp" ] || fail "no C++ example in $cpp_doc, section '$cpp_section'"
echo "-- the C++ example of $cpp_doc"
mkdir "$work/cpp"
cp "$work/readme.cpp" "$work/cpp/app.cpp"
run_doc_commands "$cpp_doc" "$cpp_section" pkg-config "$work/cpp"
env -u LD_LIBRARY_PATH "$work/cpp/app" >"$work/readme-cpp.out"
doc_block "$cpp_doc" "$cpp_section" text >"$work/readme-cpp.expected"
diff "$work/readme-cpp.expected" "$work/readme-cpp.out" || fail "the C++ example of $cpp_doc prints something else"
echo "-- install test passed"
