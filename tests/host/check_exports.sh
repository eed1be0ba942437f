#!/bin/sh
# Checks the plug-in's dynamic symbol table: every command of the table
# (as kelvra-host lists them) and every name of the required list is
# exported, the commands unmangled; no internal helper is; and nothing of
# the standard library (std::, __gnu_cxx::) is. QOBJ_TEST_EMULATOR, when
# set, is the command that runs the build's programs (a cross build).
set -eu
lib=$1
required=$2
host=$3
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
demangled=$(printf '%s\n' "$symbols" | c++filt)
status=0
commands=$(${QOBJ_TEST_EMULATOR:-} "$host" commands | awk '{print $1}')
if [ -z "$commands" ]; then
  echo "no commands listed by $host"
  status=1
fi
# A name with '(' or '::' is a C++ declaration, matched against the start of
# the demangled names; any other name must be exported exactly as written.
names=$(mktemp)
trap 'rm -f "$names"' EXIT
{ printf '%s\n' "$commands"; cat "$required"; } > "$names"
while read -r name; do
  case "$name" in ''|'#'*) continue ;; esac
  case "$name" in
    *'('*|*'::'*)
      if printf '%s\n' "$demangled" | grep -qF -- "$name"; then continue; fi ;;
    *)
      if printf '%s\n' "$symbols" | grep -qx -- "$name"; then continue; fi ;;
  esac
  echo "missing export: $name"
  status=1
done < "$names"
leaks=$(printf '%s\n' "$demangled" | grep -E 'qobj::|kelvra::|anonymous namespace|_internal' || true)
if [ -n "$leaks" ]; then
  echo "internal symbols exported:"
  printf '%s\n' "$leaks"
  status=1
fi
# The entity itself in the standard library's namespaces, not merely a
# parameter type: after an optional "typeinfo for " and the like, and an
# optional return type of a template function.
std=$(printf '%s\n' "$demangled" |
  sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for|guard variable for|TLS init function for|TLS wrapper function for) //' |
  grep -E '^([A-Za-z_][A-Za-z0-9_]* )*(std|__gnu_cxx)::' || true)
if [ -n "$std" ]; then
  echo "standard library symbols exported:"
  printf '%s\n' "$std"
  status=1
fi
[ $status -eq 0 ] && echo "exports ok: $(printf '%s\n' "$symbols" | wc -l) symbols"
exit $status
