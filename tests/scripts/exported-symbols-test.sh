#!/bin/bash
# exported-symbols-test.sh LIBRARY SYMBOL...
# Passes when the shared library's dynamic symbol table defines exactly the named symbols: a plug-in
# library exports its entry points and nothing else, so that a host that loads it into the global scope,
# or another library with a name in common, cannot bind calls across libraries.
library=$1
shift
if ! command -v nm > /dev/null; then
  echo "nm is not installed"
  exit 77
fi
if [ ! -f "$library" ]; then
  echo "no library at $library"
  exit 1
fi
# Defined symbols only; the linker's own markers of the data segment's ends are not the library's.
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | grep -vxE '_edata|_end|__bss_start' | sort -u)
expected=$(printf '%s\n' "$@" | sort -u)
extra=$(comm -23 <(echo "$exported") <(echo "$expected"))
missing=$(comm -13 <(echo "$exported") <(echo "$expected"))
if [ -n "$extra" ] || [ -n "$missing" ]; then
  echo "$library"
  [ -n "$missing" ] && echo "entry points missing: $(echo $missing)"
  [ -n "$extra" ] && echo "$(echo "$extra" | wc -l) symbols exported beyond the entry points, among them:" &&
    echo "$extra" | head -20 | c++filt
  exit 1
fi
echo "$library exports only: $(echo $expected)"
