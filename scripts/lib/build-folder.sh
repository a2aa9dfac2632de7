# shellcheck shell=bash
# Build folders copied with their checkout; sourced from the checkout's root folder.

# build_folder_afresh DIR WHO [KEEP...]: a build folder whose CMake cache was made for another
# checkout (a `cp -a` of a built clone keeps the original's, and CMake refuses to configure it) is
# emptied but for the entries KEEP names, so this checkout's build starts afresh; the compile
# cache still answers for what is unchanged. Says so on stdout, prefixed with WHO.
build_folder_afresh() {
  local dir=$1 who=$2 made
  shift 2
  [ -f "$dir/CMakeCache.txt" ] || return 0
  made=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
  # -ef: the same folder however it is spelt (a symbolic link, a bind mount).
  if [ -n "$made" ] && [ "$made" -ef "$PWD" ]; then return 0; fi
  echo "$who: $dir was built for ${made:-another folder}; starting this folder's build afresh"
  local keep=() name
  for name in "$@"; do keep+=(! -name "$name"); done
  find "$dir" -mindepth 1 -maxdepth 1 "${keep[@]}" -exec rm -rf {} +
}
