#!/usr/bin/env bash
# The manual pages the package installs: one section for each command varnex has, down to every
# sub-command, each page free of the warnings man gives for it.
#     manual-pages.sh VARNEX PAGE...
set -euo pipefail
varnex="$1"
shift
status=0
page_of_varnex="$(printf '%s\n' "$@" | grep '/varnex\.1$')"
# The commands, as the help of each group lists them, walked from the top.
commands=("")
for ((i = 0; i < ${#commands[@]}; i++)); do
    read -r -a words <<<"${commands[$i]}"
    while read -r sub; do
        commands+=("${commands[$i]:+${commands[$i]} }$sub")
    done < <("$varnex" "${words[@]}" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1; next } on && !/^ / { on = 0 }')
done
for command in "${commands[@]:1}"; do
    if ! grep -qxF ".SS \"varnex $command\"" "$page_of_varnex"; then
        echo "varnex.1 has no section for varnex $command"
        status=1
    fi
done
echo "varnex.1: $((${#commands[@]} - 1)) commands checked"
for page in "$@"; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)"
    if [ -n "$warnings" ]; then
        echo "$page: $warnings"
        status=1
    fi
done
exit "$status"
