#!/usr/bin/env bash
# Says how many functions of the start-up list (src/app/startup-order.txt) are in none of the
# programs given: each is a function that moved, was renamed or went away since the list was
# written. A stale list costs memory and time at start, never correctness.
#   scripts/check-startup-order.sh LIST PROGRAM...
set -euo pipefail
list=$1
shift
total=$(grep -c . "$list" || true)
missing=$(comm -23 <(grep . "$list" | sort -u) \
                   <(for program in "$@"; do nm --defined-only --format=just-symbols "$program"; done | sort -u) |
          wc -l)
echo "startup-order: $missing of $total listed functions are in neither program"
if [ "$missing" -gt 0 ]; then
  echo "startup-order: write the list again with: cmake --build <release build> --target startup-order"
fi
