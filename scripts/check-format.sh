#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what the project's .clang-format makes
# of it, and names the files. Run "clang-format -i" on them to mend.
# The files go to clang-format in batches, several at once: one process per file costs more in
# starting clang-format than in formatting.
set -euo pipefail
cd "$(dirname "$0")/.."
report="$(git ls-files -z '*.cpp' '*.h' |
    xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 >/dev/null || true)"
mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if [ ${#bad[@]} -ne 0 ]; then
    echo "Pliki niezgodne z .clang-format (popraw: clang-format -i <plik>):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
if printf '%s\n' "$report" | grep -q .; then
    # clang-format failed without naming a file (a broken .clang-format, for instance).
    printf '%s\n' "$report" >&2
    exit 1
fi
