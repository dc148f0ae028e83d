#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   ./test.sh              normal build in build/
#   SANITIZE=1 ./test.sh   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
# In CI (CI=true) warnings are errors and both builds run.
set -euo pipefail
cd "$(dirname "$0")"

# The time of each phase, printed as it ends and again at the end.
phase_start=$SECONDS
phase_times=()
phase_done() {
  local took=$((SECONDS - phase_start))
  phase_times+=("$(printf '%-28s %5d s' "$1" "$took")")
  echo "== $1: ${took} s"
  phase_start=$SECONDS
}
report_phases() {
  [ ${#phase_times[@]} -eq 0 ] && return
  echo "== phases (seconds):"
  printf '   %s\n' "${phase_times[@]}"
}
trap report_phases EXIT

./scripts/install-deps.sh
phase_done "packages"

jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
debug_flags=()
if [ "${CI:-}" = "true" ]; then
  werror=ON
  # Nobody reads the debug information of a CI build: line tables alone keep the sanitizers'
  # reports and crash traces readable and cost a fraction of the compile, link and cache.
  debug_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")
  # The compiler cache (outside the checkout) serves every clone on this machine: paths are
  # taken relative to the checkout, so a clone elsewhere finds what the last one compiled.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
fi

run_suite() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTAVRIN_WERROR="$werror" "${debug_flags[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  phase_done "$dir: build"
  # Widget and window tests get a virtual display when none is present.
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  else
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  fi
  phase_done "$dir: tests"
}

# Leaks inside system libraries (fontconfig, Qt, D-Bus) are not ours to fix.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

if [ "${SANITIZE:-}" = "1" ]; then
  run_suite build-asan -DTAVRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_BUILD_BENCH=OFF
else
  run_suite build
  if [ "${CI:-}" = "true" ]; then
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      run_suite build-asan -DTAVRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_BUILD_BENCH=OFF
  fi
fi
