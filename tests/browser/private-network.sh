#!/bin/sh
# private-network.sh COMMAND [ARGS...]
# Runs COMMAND in network and mount namespaces of its own, so that nothing it
# or its children send, mDNS included, leaves this machine. Browsers gather no
# candidate from loopback alone, so the namespace also holds a veth pair whose
# two ends both stay inside, one with an address of the benchmarking range and
# the default route. Names stay inside too: the one name server is on the
# namespace's loopback, where nothing listens, and lookups go to files and DNS
# only (nscd, systemd-resolved and avahi answer through sockets on the file
# system, which a network namespace does not cover, so theirs are hidden).
# Making the namespaces needs root, unshare and ip; without them it exits 77.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1 ||
	! command -v ip >/dev/null 2>&1 || ! unshare -n -m true 2>/dev/null; then
	echo "skipped: a private network namespace needs root, unshare and ip" >&2
	exit 77
fi
exec unshare -n -m --propagation private sh -euc '
	here=$1
	shift
	ip link set lo up
	ip link add pravik0 type veth peer name pravik1
	ip address add 198.18.0.1/24 dev pravik0
	ip link set pravik0 up
	ip link set pravik1 up
	ip route add default dev pravik0
	for file in resolv.conf nsswitch.conf; do
		if [ -e "/etc/$file" ]; then mount --bind "$here/private-$file" "/etc/$file"; fi
	done
	for dir in /run/nscd /run/systemd/resolve /run/avahi-daemon; do
		if [ -d "$dir" ]; then mount -t tmpfs none "$dir"; fi
	done
	exec "$@"' sh "$here" "$@"
