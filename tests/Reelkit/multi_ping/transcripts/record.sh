#!/usr/bin/env bash
# Records what iputils ping prints for the cases the output classifier
# tells apart. Runs inside a fresh user and network namespace, so no packet
# leaves this machine: loopback answers, loopback told to ignore echo
# requests stays silent, a route of type "unreachable" makes the kernel
# refuse, and with no default route other networks are unreachable. Each case writes <name>.out, <name>.err and <name>.status.
#
#   tests/Reelkit/multi_ping/transcripts/record.sh   (run from anywhere)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [[ "${1:-}" != "--inside" ]]; then
    exec unshare --user --map-root-user --net "$0" --inside
fi
cd "$here"
ip link set lo up
ip route add unreachable 10.99.0.0/24
record() {
    local name="$1"; shift
    set +e
    LC_ALL=C /usr/bin/ping "$@" >"$name.out" 2>"$name.err"
    echo $? >"$name.status"
    set -e
}
record one_reply -c 1 -W 1 127.0.0.1
record three_replies -c 3 -i 0.2 -W 1 127.0.0.1
sysctl -qw net.ipv4.icmp_echo_ignore_all=1
record silent_host -c 2 -W 1 127.0.0.1
sysctl -qw net.ipv4.icmp_echo_ignore_all=0
record host_unreachable -c 2 -W 1 10.99.0.3
record unknown_host -c 1 -W 1 nosuchhost.invalid
record no_route -c 1 -W 1 192.0.2.1
