#!/bin/sh
# Checks the plug-in's dynamic symbol table: every name of the required
# list is exported (commands unmangled), and no internal helper is.
set -eu
lib=$1
required=$2
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
status=0
while read -r name; do
  case "$name" in ''|'#'*) continue ;; esac
  if ! printf '%s\n' "$symbols" | grep -qx -- "$name"; then
    echo "missing export: $name"
    status=1
  fi
done < "$required"
leaks=$(printf '%s\n' "$symbols" | c++filt | grep -E 'qobj::|kelvra::|anonymous namespace|_internal' || true)
if [ -n "$leaks" ]; then
  echo "internal symbols exported:"
  printf '%s\n' "$leaks"
  status=1
fi
[ $status -eq 0 ] && echo "exports ok: $(printf '%s\n' "$symbols" | wc -l) symbols"
exit $status
