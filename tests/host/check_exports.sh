#!/bin/sh
# Checks the plug-in's dynamic symbol table: every name of the required
# list is exported (commands unmangled), and no internal helper is.
set -eu
lib=$1
required=$2
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
demangled=$(printf '%s\n' "$symbols" | c++filt)
status=0
# A name with '(' or '::' is a C++ declaration, matched against the start of
# the demangled names; any other name must be exported exactly as written.
while read -r name; do
  case "$name" in ''|'#'*) continue ;; esac
  case "$name" in
    *'('*|*'::'*)
      if printf '%s\n' "$demangled" | grep -qF -- "$name"; then continue; fi ;;
    *)
      if printf '%s\n' "$symbols" | grep -qx -- "$name"; then continue; fi ;;
  esac
  if true; then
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
