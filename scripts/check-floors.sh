#!/usr/bin/env bash
# Checks that the folders of src/ stand on floors: a file includes headers of its own folder and
# of folders on lower floors only, never of a folder on its own floor or above. Prints every
# include that breaks this and fails; prints nothing and succeeds when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. Folders on one floor do not include each other. Generated headers ("bc/...")
# are constants that include nothing and may be used from any floor.
declare -A floor=(
  [core]=0
  [config]=1
  [bridge]=2
  [webview]=3
  [single_instance]=4
  [window_state]=4
  [app]=5
  [main.cpp]=6
)

status=0
while IFS= read -r file; do
  from=${file#src/}
  from=${from%%/*}
  if [[ -z ${floor[$from]+set} ]]; then
    echo "$file: folder \"$from\" has no floor in $0" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
    [[ $target == */* ]] || continue  # same folder
    to=${target%%/*}
    [[ $to == "$from" || $to == bc ]] && continue
    if [[ -z ${floor[$to]+set} ]]; then
      echo "$file includes $target: folder \"$to\" has no floor in $0" >&2
      status=1
    elif ((floor[$to] >= floor[$from])); then
      echo "$file includes $target: $to (floor ${floor[$to]}) is not below $from (floor ${floor[$from]})" >&2
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.in' \) | sort)

if ((status)); then
  echo "include floors: broken (see above)" >&2
else
  echo "include floors: every include runs downward"
fi
exit "$status"
