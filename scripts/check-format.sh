#!/usr/bin/env bash
# Fails, naming every file, when a C++ source of the tree does not match the
# repository's .clang-format. The vendored VST2 shim keeps its own layout.
# Fix with: clang-format -i <file>...
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files and new ones git does not ignore, so that a file not yet
    # added is checked too; a tracked file deleted from the tree is skipped.
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.c' '*.cpp' '*.mm' \
        ':!:plugin/vst2shim/**' | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
    mapfile -t files < <(find . -path ./plugin/vst2shim -prune -o -path './build*' -prune -o \
        -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.mm' \) -print | sort)
fi

unformatted=()
for file in "${files[@]}"; do
    if ! clang-format --style=file "$file" | cmp -s - "$file"; then
        unformatted+=("$file")
    fi
done

if [ "${#unformatted[@]}" -gt 0 ]; then
    echo "check-format: ${#unformatted[@]} file(s) do not match .clang-format ($(clang-format --version)):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
