#!/usr/bin/env bash
# Checks that the project's own C and C++ sources are formatted as .clang-format asks, with
# Debian's clang-format 14 (other versions lay code out differently), and names each file and
# line that is not.
set -euo pipefail
ZORVEK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ZORVEK_ROOT/tools/setup/common.sh"
cd "$ZORVEK_ROOT"

# Tracked and new files alike; what .gitignore leaves out (builds, dist) is not ours.
list_sources()
{
    local patterns=('*.h' '*.hpp' '*.c' '*.cpp')
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard -- "${patterns[@]}"
    else
        find . \( -path ./.git -o -path './build*' -o -path ./dist \) -prune -o -type f \
            \( -name "${patterns[0]}" -o -name "${patterns[1]}" -o -name "${patterns[2]}" \
            -o -name "${patterns[3]}" \) -print0
    fi
}

# A file deleted but not yet committed is still listed by git.
existing=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] && existing+=("$file")
done < <(list_sources)

if ! printf '%s\0' "${existing[@]}" \
    | xargs -0 -n 20 -P "$(zorvek_jobs)" clang-format-14 --dry-run -Werror --ferror-limit=3; then
    echo "Not formatted: run clang-format-14 -i on the files above." >&2
    exit 1
fi
echo "formatted: ${#existing[@]} sources"
