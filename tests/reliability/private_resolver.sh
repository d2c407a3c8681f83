#!/bin/sh
# private_resolver.sh RESOLV_CONF COMMAND [ARGS...]
# Runs COMMAND in a private mount namespace whose /etc/resolv.conf is
# RESOLV_CONF, so that any name it looks up by DNS goes to the server named
# there and to none of the machine's. Making the namespace needs root and
# unshare; without them it exits 77, which ctest reports as a skip.
set -eu
conf=$1
shift
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1 || ! unshare -m true 2>/dev/null; then
	echo "skipped: a private /etc/resolv.conf needs root and unshare -m" >&2
	exit 77
fi
exec unshare -m --propagation private sh -c \
	'conf=$1; shift; mount --bind "$conf" /etc/resolv.conf && exec "$@"' sh "$conf" "$@"
