#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what the project's .clang-format makes
# of it, and names the files. Run "clang-format -i" on them to mend.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=()
for file in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
        bad+=("$file")
    fi
done
if [ ${#bad[@]} -ne 0 ]; then
    echo "Pliki niezgodne z .clang-format (popraw: clang-format -i <plik>):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
