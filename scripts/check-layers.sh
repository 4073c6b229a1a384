#!/usr/bin/env bash
# Fails, naming every line, when a file of the engine, the units or the DSP
# blocks includes a header of the widget kit or the editor: those layers build
# on the engine, never the other way round. Catches folder paths ("kit/...",
# "../editor/...") and bare names of headers that live under kit/ or editor/.
set -euo pipefail
cd "$(dirname "$0")/.."

lower=(engine units dsp)
upper=(kit editor)

# Header names that exist only in the upper layers.
declare -A upperNames=()
while IFS= read -r name; do
    upperNames["$name"]=1
done < <(find "${upper[@]}" -type f \( -name '*.h' -o -name '*.hpp' \) -printf '%f\n' | sort -u)
while IFS= read -r name; do
    unset "upperNames[$name]"
done < <(find "${lower[@]}" -type f \( -name '*.h' -o -name '*.hpp' \) -printf '%f\n' | sort -u)

violations=()
while IFS= read -r -d '' file; do
    lineNumber=0
    while IFS= read -r line || [ -n "$line" ]; do
        lineNumber=$((lineNumber + 1))
        if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]]; then
            path="${BASH_REMATCH[1]}"
            if [[ "/$path" =~ /(kit|editor)/ ]] || [ -n "${upperNames[${path##*/}]:-}" ]; then
                violations+=("$file:$lineNumber: $path")
            fi
        fi
    done <"$file"
done < <(find "${lower[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)

if [ "${#violations[@]}" -gt 0 ]; then
    echo "check-layers: ${#violations[@]} include(s) from kit/ or editor/ in ${lower[*]}:" >&2
    printf '  %s\n' "${violations[@]}" >&2
    exit 1
fi
echo "check-layers: no file under ${lower[*]} includes from ${upper[*]}"
