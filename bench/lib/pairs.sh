# shellcheck shell=bash
# What the start-up benches share; sourced from the checkout's root folder, with $bin the bench
# build folder.

# returning_settings FOLDER [MEMBERS]: the settings of a data folder a first run made, as the
# guide leaves them for this build (its version and build number seen), with MEMBERS (JSON
# members, each followed by a comma) added.
# shellcheck disable=SC2154  # $bin: the sourcing bench's build folder
returning_settings() {
  local version build
  version=$(sed -n 's/^project(Ovidra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  build=$(sed -n 's/^OVIDRA_BUILD_NUMBER:STRING=//p' "$bin/CMakeCache.txt")
  sed -i "s/\"values\":{/\"values\":{\"kUserversion\":{\"text\":\"$version\"},\"kUserbuild\":{\"text\":\"$build\"},${2:-}/" \
    "$1/settings.json"
}

# pairs_report TITLE OTHER PAIRS: from a file of alternated pairs "A B" (microseconds to the first
# frame), the median of each side, and the median and middle half of the pairs' ratios A / B.
pairs_report() {
  awk -v title="$1" -v other="$2" '
    function sort(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    }
    function median(v, n) { sort(v, n); return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
    { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2 }
    END {
      printf "%s, start to first frame: %.1f ms (median of %d)\n", title, median(a, n) / 1000, n
      printf "  %s %.1f ms\n", other, median(b, n) / 1000
      m = median(r, n)
      printf "  ratio: %.2f (median of the pairs; the middle half from %.2f to %.2f)\n", m, r[int(n / 4) + 1], r[int(3 * n / 4)]
    }' "$3"
}
