#!/bin/sh
# Two network namespaces joined by a veth pair, for the live scan tests.
#   netns-fixture.sh setup   <tag> <state-file>
#   netns-fixture.sh cleanup <tag> <state-file>
#   netns-fixture.sh run     <tag> <state-file> <command...>
# Inside them no packet or lookup can leave: the only links are the pair and
# loopback, names come from a hosts file, and resolv.conf names no server.
# Where no namespace can be made, `run` still runs the command, telling it
# why in REELKIT_NETNS_UNAVAILABLE so that its tests skip with the reason.
set -u
action=$1
tag=$2
state=$3
shift 3
a="${tag}a"
b="${tag}b"
local_ip=10.200.0.1
peer_ip=10.200.0.2
peer_name=peer-camera.test

remove() {
    ip netns del "$a" 2>/dev/null
    ip netns del "$b" 2>/dev/null
    rm -rf "/etc/netns/$a" "/etc/netns/$b"
}

unavailable() {
    remove
    printf 'unavailable: %s\n' "$1" >"$state"
    exit 0
}

case $action in
setup)
    remove
    command -v ip >/dev/null 2>&1 || unavailable "ip (iproute2) is not installed"
    out=$(ip netns add "$a" 2>&1) || unavailable "cannot make a network namespace ($out)"
    out=$(ip netns add "$b" 2>&1) || unavailable "cannot make a network namespace ($out)"
    out=$(ip link add name "$a" netns "$a" type veth peer name "$b" netns "$b" 2>&1) ||
        unavailable "cannot make a veth pair ($out)"
    ip -n "$a" addr add "$local_ip/24" dev "$a" &&
        ip -n "$b" addr add "$peer_ip/24" dev "$b" &&
        ip -n "$a" link set lo up && ip -n "$a" link set "$a" up &&
        ip -n "$b" link set lo up && ip -n "$b" link set "$b" up ||
        unavailable "cannot configure the veth pair"
    # Silent addresses fail their neighbour lookup after one quick try, so a
    # sweep of the /24 is not held up by the kernel's usual three seconds.
    ip netns exec "$a" sh -c "echo 1 >/proc/sys/net/ipv4/neigh/$a/mcast_solicit &&
        echo 200 >/proc/sys/net/ipv4/neigh/$a/retrans_time_ms" 2>/dev/null
    mkdir -p "/etc/netns/$a" || unavailable "cannot write /etc/netns"
    printf '127.0.0.1 localhost\n%s %s\n' "$peer_ip" "$peer_name" >"/etc/netns/$a/hosts"
    printf '# no name server: lookups end at the hosts file\noptions timeout:1 attempts:1\n' \
        >"/etc/netns/$a/resolv.conf"
    printf 'hosts: files dns\n' >"/etc/netns/$a/nsswitch.conf"
    mac=$(ip -n "$b" -o link show "$b" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
    printf 'ok %s\n' "$mac" >"$state"
    ;;
cleanup)
    remove
    rm -f "$state"
    ;;
run)
    status=$(cat "$state" 2>/dev/null || echo "unavailable: the namespace fixture did not run")
    case $status in
    ok*)
        exec ip netns exec "$a" env REELKIT_NETNS_INTERFACE="$a" REELKIT_NETNS_LOCAL="$local_ip" \
            REELKIT_NETNS_PEER="$peer_ip" REELKIT_NETNS_PEER_NAME="$peer_name" \
            REELKIT_NETNS_PEER_MAC="${status#ok }" REELKIT_NETNS_PEER_NAMESPACE="$b" "$@"
        ;;
    *)
        exec env REELKIT_NETNS_UNAVAILABLE="${status#unavailable: }" "$@"
        ;;
    esac
    ;;
esac
