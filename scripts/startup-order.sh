#!/usr/bin/env bash
# Writes src/app/startup-order.txt: the functions of tavrin-desktop and tavrin-cli that run when
# the desktop program starts and idles, and when `tavrin ask` answers a few ordinary requests.
# The programs are linked with these functions laid out together (src/app/CMakeLists.txt), so a
# start touches a few hundred kilobytes of each program's code rather than nearly all of it.
#
# Run it after changes that move start-up work around; a stale list costs memory and time, never
# correctness. Needs valgrind and xvfb-run, and a Release build in build-release:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target tavrin tavrin-cli tavrin-desktop
#   scripts/startup-order.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
for tool in valgrind xvfb-run; do
  command -v "$tool" >/dev/null || { echo "startup-order: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" TAVRIN_ENV_FILE="$work/none.env" OLLAMA_URL=http://127.0.0.1:9
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb
grind() {  # output name, program and arguments...
  local out=$1
  shift
  valgrind -q --tool=callgrind --demangle=no --dump-instr=no \
    --callgrind-out-file="$work/$out.cg" "$@" >/dev/null 2>&1 || true
}

# The desktop program, on a new data folder and then on the same one again, idle for a while.
for run in new again; do
  # SIGTERM by process id: a pattern would also match this shell and xvfb-run, and leave the
  # display server running with the build's output pipe open.
  xvfb-run -a bash -c "
    valgrind -q --tool=callgrind --demangle=no --dump-instr=no \\
      --callgrind-out-file='$work/desktop-$run.cg' '$build/tavrin-desktop' --data-dir '$work/data' \\
      >/dev/null 2>&1 &
    sleep 25; kill -TERM \$! || true; wait" || true
done
# Ordinary requests.
n=0
for request in "what's next" "remind me tomorrow at 3pm to send the proposal" \
               "add milk to the grocery list" "what's on my grocery list"; do
  n=$((n + 1))
  grind "ask-$n" "$build/tavrin-cli" --data-dir "$work/data" ask "$request"
done

# Each file names an object ("ob=(id) path") before the functions it holds ("fn=(id) name");
# names are given once and then referred to by their id.
# The desktop's functions come first, then those only the requests ran, so that each program's
# start-up code lies together.
python3 - "$work" > src/app/startup-order.txt <<'EOF'
import glob, re, sys

def functions_of(pattern):
    names = set()
    for path in sorted(glob.glob(sys.argv[1] + "/" + pattern)):
        objects, functions, ours = {}, {}, False
        for line in open(path, errors="replace"):
            m = re.match(r"(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if not m:
                continue
            kind, key, name = m.groups()
            table = objects if kind.endswith("ob") else functions
            if name:
                table[key] = name
            if kind == "ob":
                ours = re.search(r"/tavrin-(desktop|cli)$", objects.get(key, "")) is not None
            elif kind == "fn" and ours:
                name = functions.get(key, "")
                # Symbols only: not "0x…" (no symbol) nor "(below main)".
                if re.fullmatch(r"[A-Za-z_][\w.$]*", name):
                    names.add(name)
    return names

desktop = functions_of("desktop-*.cg")
requests = functions_of("ask-*.cg") - desktop
print("\n".join(sorted(desktop) + sorted(requests)))
EOF
echo "startup-order: $(wc -l < src/app/startup-order.txt) functions"
