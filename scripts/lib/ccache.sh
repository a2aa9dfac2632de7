# The compile cache's settings, shared by scripts/test, scripts/run and scripts/fuzz; sourced from
# the checkout's root folder.
#
# ccache (the cache in the user's cache folder) keys files on paths relative to this checkout and
# leaves the build folder's path out, so a clone anywhere compiles only what changed since any
# earlier build of either script. Set here rather than in the user's configuration, so a new
# machine needs nothing else.
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

# ccache_count_into FILE: this run's compiles are counted in FILE alone, whoever else shares the
# cache.
ccache_count_into() {
  export CCACHE_STATSLOG=$1
  rm -f "$CCACHE_STATSLOG"
}

# Prints how many of the counted compiles the cache answered ("1410 / 1416 (99.58%)"); nothing
# when none was counted.
ccache_hits() {
  [ -s "${CCACHE_STATSLOG:-}" ] || return 0
  ccache --show-log-stats 2>/dev/null | awk '/^ *Hits:/ { sub(/^ *Hits: */, ""); print; exit }' || true
}
