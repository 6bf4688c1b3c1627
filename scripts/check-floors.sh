#!/usr/bin/env bash
# Checks that the folders of src/ stand on floors: a file includes headers of its own folder and
# of folders on lower floors only, never of a folder on its own floor or above.
#
#   scripts/check-floors.sh [build-dir]     (default: build)
#
# It reads what the compiler actually included, from the dependency files the build wrote next
# to each object (CMake's Makefile generator, *.o.d), with every path resolved to its real place:
# spelling, "..", macros, __has_include and includes inside included files all come out as the
# file that was read. A source file under src/ that the build did not compile is reported too,
# since nothing it includes could be seen. Prints every include that breaks the floors and
# fails; prints one line and succeeds when there is none. Run it after a build.
#
# A folder named logic/, and all of src/bridge/, hold what is free of the toolkit: their sources
# include neither GTK (with GDK) nor WebKit, directly or through another header, so they build
# and test without a display. The bridge's engine adapters live in src/webview/bridge/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
build=${1:-build}

# Lowest first. Folders on one floor do not include each other. Generated headers live in the
# build tree, not under src/, and are constants that include nothing of ours.
declare -A floor=(
  [core]=0
  [url]=1
  [config]=2
  [bridge]=3
  [webview]=4
  [single_instance]=5
  [window_state]=5
  [app]=6
  [main.cpp]=7
)

if [[ ! -d $build ]]; then
  echo "include floors: no build tree at $build; build first" >&2
  exit 1
fi
build=$(cd "$build" && pwd -P)

# The folder under src/ that a resolved path belongs to ("main.cpp" for the file itself).
folder_of() {
  local rel=${1#"$root"/src/}
  echo "${rel%%/*}"
}

mapfile -t depfiles < <(find "$build" -path '*/CMakeFiles/*' -name '*.o.d' | sort)
status=0
declare -A compiled=()
declare -A reported=()
for depfile in "${depfiles[@]}"; do
  # Paths in the file are relative to the directory the compiler ran in: the one that holds
  # this CMakeFiles folder.
  cwd=${depfile%%/CMakeFiles/*}
  mapfile -t paths < <(
    cd "$cwd" &&
      awk '{ sub(/\\$/, ""); printf "%s ", $0 } END { print "" }' "$depfile" |
      tr -s ' ' '\n' | tail -n +2 | grep -v '^$' | xargs -r realpath -m --
  )
  ((${#paths[@]})) || continue
  source=${paths[0]}
  [[ $source == "$root"/src/* ]] || continue
  compiled[$source]=1
  from=$(folder_of "$source")
  if [[ -z ${floor[$from]+set} ]]; then
    echo "${source#"$root"/}: folder \"$from\" has no floor in $0" >&2
    status=1
    continue
  fi
  toolkit_free=0
  [[ ${source#"$root"/src/} == */logic/* || ${source#"$root"/src/} == bridge/* ]] && toolkit_free=1
  for path in "${paths[@]:1}"; do
    if ((toolkit_free)) && [[ $path == */include/gtk-[0-9]*/* || $path == */include/webkitgtk-*/* ]]; then
      key="${source}|toolkit"
      if [[ -z ${reported[$key]+set} ]]; then
        echo "${source#"$root"/} includes $path: a file under logic/ or bridge/ uses no GTK and" \
          "no WebKit" >&2
        reported[$key]=1
        status=1
      fi
      continue
    fi
    [[ $path == "$root"/src/* ]] || continue
    to=$(folder_of "$path")
    [[ $to == "$from" ]] && continue
    key="${source}|${path}"
    [[ -n ${reported[$key]+set} ]] && continue
    if [[ -z ${floor[$to]+set} ]]; then
      echo "${source#"$root"/} includes ${path#"$root"/}: folder \"$to\" has no floor in $0" >&2
      reported[$key]=1
      status=1
    elif ((floor[$to] >= floor[$from])); then
      echo "${source#"$root"/} includes ${path#"$root"/}: $to (floor ${floor[$to]}) is not below" \
        "$from (floor ${floor[$from]})" >&2
      reported[$key]=1
      status=1
    fi
  done
done

# Every source under src/ was compiled, so every include above was seen.
while IFS= read -r file; do
  real=$(realpath -- "$file")
  if [[ -z ${compiled[$real]+set} ]]; then
    echo "$file: not compiled in $build, so its includes went unchecked" >&2
    status=1
  fi
done < <(find src -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.c' \) |
  sort)

if ((status)); then
  echo "include floors: broken (see above)" >&2
else
  echo "include floors: every include runs downward (${#compiled[@]} sources)"
fi
exit "$status"
