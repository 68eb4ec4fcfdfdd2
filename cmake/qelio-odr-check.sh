#!/usr/bin/env bash
# Fails when two test files linked into one executable define the same weak
# symbol (inline function, vtable, template member) with different sizes: the
# linker keeps one definition for both, so one file would run the other's code.
# Same size from a shared header is the normal case and passes.
# usage: qelio-odr-check.sh EXECUTABLE OBJECT...
set -euo pipefail
exe=$1
shift
tests=()
for o in "$@"; do
    case "$(basename "$o")" in tst_*) tests+=("$o") ;; esac
done
[ ${#tests[@]} -gt 1 ] || exit 0
for o in "${tests[@]}"; do
    nm --defined-only -S --format=posix "$o" |
        awk -v f="$(basename "$o" .cpp.o)" '$2 ~ /^[WVu]$/ && NF >= 4 { print $1, $4, f }'
done | sort -u | awk -v exe="$exe" '
    $1 == sym && $2 != size { print exe ": " sym " defined differently in " file " and " $3; bad = 1 }
    { sym = $1; size = $2; file = $3 }
    END { exit bad }' | c++filt
