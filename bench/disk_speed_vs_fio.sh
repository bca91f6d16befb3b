#!/bin/bash
# Sets disk_speed_bench beside fio on one folder: each round writes a fresh
# file with both (who goes first alternates), then reads it straight back, and
# prints MB/s (10^6 bytes) and our/fio ratios; the medians close the output.
#
# Usage: bench/disk_speed_vs_fio.sh BENCH_BINARY DIR SIZE_MIB ROUNDS
#   SIZE_MIB is whole MiB and a multiple of 64, so that fio's 64 MiB blocks
#   cover the file exactly (otherwise fio writes less and lays the file out
#   again before its read).
# fio gets the buffer ours has: random, filled once, incompressible
# (--scramble_buffers=0), and a fresh file per pass (--fallocate=none).
# Pin it, e.g.: taskset -c 2-7 bench/disk_speed_vs_fio.sh build/bench/bench/disk_speed_bench /mnt/x 1024 7
set -euo pipefail

if [ $# -ne 4 ] || [ $(( $3 % 64 )) -ne 0 ]; then
    echo "usage: $0 BENCH_BINARY DIR SIZE_MIB(multiple of 64) ROUNDS" >&2
    exit 2
fi
bench=$1 dir=$2 rounds=$4
size=$(( $3 * 1024 * 1024 ))
fioArgs=(--name=disk_speed_vs_fio --directory="$dir" --size="$size" --bs=64m --direct=1 --end_fsync=1
         --fallocate=none --scramble_buffers=0 --output-format=json)

clean() { rm -f "$dir/disk_speed_bench.rkspeed" "$dir"/disk_speed_vs_fio.*; sync; sleep 3; }
ourPass() { "$bench" "$1" "$dir" "$size" | sed -E 's/.* avg ([0-9.]+) MB\/s.*/\1/'; }
fioPass() {
    fio --rw="$1" "${fioArgs[@]}" |
        python3 -c 'import json, sys; j = json.load(sys.stdin)["jobs"][0][sys.argv[1]]; print("%.1f" % (j["bw_bytes"] / 1e6))' "$1"
}
ours() { clean; echo "$(ourPass write) $(ourPass read)"; }
theirs() { clean; echo "$(fioPass write) $(fioPass read)"; }

results=$(mktemp)
trap 'rm -f "$results"; rm -f "$dir/disk_speed_bench.rkspeed" "$dir"/disk_speed_vs_fio.*' EXIT
for round in $(seq "$rounds"); do
    if [ $(( round % 2 )) -eq 1 ]; then o=$(ours); f=$(theirs); else f=$(theirs); o=$(ours); fi
    read -r ow or <<<"$o"
    read -r fw fr <<<"$f"
    echo "$ow $fw $or $fr" >>"$results"
    echo "round $round (load $(cut -d' ' -f1 /proc/loadavg)): write ours $ow fio $fw; read ours $or fio $fr"
done
python3 - "$results" <<'EOF'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
ow, fw, orr, fr = (statistics.median(c) for c in zip(*rows))
wr = statistics.median(r[0] / r[1] for r in rows)
rr = statistics.median(r[2] / r[3] for r in rows)
print(f"median write: ours {ow:.1f} fio {fw:.1f} ({100 * (ow / fw - 1):+.1f} %), median round ratio {wr:.3f}")
print(f"median read:  ours {orr:.1f} fio {fr:.1f} ({100 * (orr / fr - 1):+.1f} %), median round ratio {rr:.3f}")
EOF
