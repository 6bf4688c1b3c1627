#!/usr/bin/env bash
# Runs the benchmarks and refreshes docs/performance.md and its chart:
#   scripts/bench.sh [--rounds N] [--calls N] [--idle-seconds S] [--feed-minutes M]
#                    [--feed-rounds N] [--only startup,bridge,second,feed]
# (bench/driver.py --help lists every option.) Needs root: the stand-in for the service listens
# on port 443, and setup-test-host.sh installs the test host names and CA. Builds Release in
# build-bench/ (Brightcaster for the test host and the floor program), then runs bench/driver.py
# in a private headless desktop inside a network namespace of its own with only a loopback
# device: its port 443 is its own, so tests serving the test host elsewhere on the machine are
# not in its way nor it in theirs, and no program it runs can reach beyond the machine. Its
# loopback device also holds an address of no network's and its default route leads into it:
# programs that ask whether there is a network (GIO's monitor counts one with a default route)
# see one, names resolve (the C library returns IPv4 addresses only while a non-loopback one is
# configured), and packets for any other address go nowhere. The
# figures and the charts are only written back when the whole run finished.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "bench: must run as root (port 443, test host setup)" >&2
  exit 1
fi

./scripts/deps.sh test
missing=()
for package in chromium gnuplot-nox libnss3-tools iproute2; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
./tests/desktop/setup-test-host.sh

build=${BC_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIGHTCASTER_BENCH=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$build" -j2 --target Brightcaster-testhost bench_floor

out=$build/bench-results
rm -rf "$out"
unshare --net -- bash -c 'ip link set lo up && ip addr add 10.254.0.1/32 dev lo &&
  ip route add default dev lo && exec "$@"' bench \
  ./tests/desktop/run-in-desktop.sh /usr/bin/python3 bench/driver.py \
  --brightcaster "$build/tests/Brightcaster-testhost" --floor "$build/bench/bench_floor" \
  --chromium /usr/bin/chromium --out "$out" "$@"

# Each figure as a ratio to its floor: the bar is the median of the paired ratios, the error
# bar their range over the rounds.
gnuplot <<PLOT
set terminal pngcairo size 1400,700 font ",10" noenhanced
set output "docs/performance-ratios.png"
set title "Brightcaster (and Chromium for reference) as a ratio to the engine's floor"
set style fill solid 0.6
set boxwidth 0.7
set grid ytics
set yrange [0:*]
set xtics rotate by -40 scale 0
set rmargin 10
set ylabel "ratio to floor (median of paired rounds, min-max)"
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 linecolor rgb "black"
plot "$out/ratios.dat" using 0:2:xtic(1) with boxes linecolor rgb "#4070b0" notitle, \
     "" using 0:2:3:4 with yerrorbars linecolor rgb "black" pointtype 0 notitle
PLOT

# The feed's memory over time, when the run had it.
if [[ -s $out/feed.dat ]]; then
  gnuplot <<PLOT
set terminal pngcairo size 1400,600 font ",10" noenhanced
set output "docs/performance-feed.png"
set title "Image feed scrolled: the tree's memory over time (first round)"
set grid
set key top left
set xlabel "minutes after load"
set ylabel "MiB"
names = "$(head -1 "$out/feed.dat" | cut -d' ' -f3-)"
plot for [i=2:words(names)+1] "$out/feed.dat" using 1:i with lines linewidth 2 title word(names, i-1)
PLOT
fi

# The figures go between the markers in the document.
python3 - "$out/summary.md" docs/performance.md <<'PY'
import sys
table = open(sys.argv[1]).read()
path = sys.argv[2]
text = open(path).read()
begin, end = "<!-- figures:begin -->\n", "<!-- figures:end -->"
head, rest = text.split(begin, 1)
open(path, "w").write(head + begin + table + rest[rest.index(end):])
PY
echo "bench: figures written to docs/performance.md and docs/performance-ratios.png"
