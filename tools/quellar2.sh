#!/usr/bin/env bash
# Builds the offline renderer when needed (installing the packages the build needs first, on a machine
# where it was never configured) and removes the reverberation from INPUT (default: the bundled example)
# into OUTPUT (default: out/<input name>-quellar2.wav). Takes quellar2-render's options anywhere; after
# "--" every argument is a file name, but for INPUT "-", the standard input (a file called "-" is "./-").
# Standard output is the renderer's; the build's output goes to standard error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
renderer="$build/tools/quellar2-render"

usage() {
  echo "usage: bash tools/quellar2.sh [options] [INPUT [OUTPUT]]"
  echo "Builds quellar2-render when needed, then runs it; INPUT defaults to the bundled example, OUTPUT"
  echo "to out/NAME-quellar2.wav. The options are quellar2-render's:"
  echo
}

options=() files=() help=0 only_options=0
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; files+=("$@"); break ;;
    --help | -h) help=1 ;;
    --list-parameters) only_options=1; options+=("$1") ;;
    --set | --block | --state | --save-state)
      [ $# -ge 2 ] || { echo "quellar2.sh: option $1 needs a value" >&2; exit 2; }
      options+=("$1" "$2"); shift ;;
    -?*) options+=("$1") ;; # the renderer names an unknown option
    *) files+=("$1") ;;
  esac
  shift
done
if [ ${#files[@]} -gt 2 ]; then
  echo "quellar2.sh: expected at most INPUT and OUTPUT, got ${#files[@]} file names (see --help)" >&2
  exit 2
fi

if [ "$help" = 1 ]; then
  usage
  if [ -x "$renderer" ]; then
    "$renderer" --help | sed -n '/^options:/,$p'
  else
    echo "(its option list is printed once it is built: run bash tools/quellar2.sh)"
  fi
  exit 0
fi

# A configured build only needs bringing up to date; a fresh one needs the packages and the configuration.
# Everything the build prints goes to standard error.
if [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; then
  bash "$root/tools/install-deps.sh" --build >&2 </dev/null
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2 </dev/null
fi
# The build is skipped when no source, build rule or resource is newer than the renderer: even a build with
# nothing to do takes make a second or more to find that out. After a build the renderer is marked as up to
# date, also when the change was in another target.
newer_source() {
  find "$root" \( -path "$build" -o -path "$root/.git" -o -path "$root/out" -o -path "$root/tests" \
    -o -path "$root/bench" \) -prune -o -type f -newer "$renderer" \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.S' -o -name '*.cmake' -o -name CMakeLists.txt \
    -o -name '*.map' -o -path "$root/resources/*" \) -print -quit
}
if [ ! -x "$renderer" ] || [ -n "$(newer_source)" ]; then
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target quellar2-render >&2 </dev/null
  touch "$renderer"
fi

if [ "$only_options" = 1 ]; then
  exec "$renderer" "${options[@]}"
fi

# The renderer takes a name that starts with "-" for an option: such a relative name gets "./" before it.
# A lone "-" stays the standard input, which the build above leaves unread.
plain() { case $1 in -?*) echo "./$1" ;; *) echo "$1" ;; esac; }
input="$(plain "${files[0]:-$root/examples/reverberant_speech.wav}")"
name="$(basename -- "$input")"
name="${name%.*}"
[ "$input" != - ] || name=stdin
output="$(plain "${files[1]:-$root/out/$name-quellar2.wav}")"
mkdir -p -- "$(dirname -- "$output")"
"$renderer" "${options[@]}" "$input" "$output"
echo "Wrote $output" >&2
