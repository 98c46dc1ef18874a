#!/bin/sh
# Runs one test command inside a fresh network namespace linked by a veth pair to a
# second namespace: 10.77.0.1/24 here (the library), 10.77.0.2/24 there (the emulated
# devices, started by the tests with "nsenter -t $KST_NETNS_PEER -n"). Group, broadcast
# and unicast traffic flows between the two and nothing leaves them.
# Where no namespace can be made the command runs as it is, with KST_NETNS_PEER unset,
# and the discovery tests skip (or fail, with KST_REQUIRE_NETNS=1).
set -u
if [ "${KST_NETNS_INNER:-}" = "1" ]; then
  peer_ready=0
  unshare -n sleep 100000 &
  holder=$!
  self_ns=$(readlink /proc/self/ns/net)
  i=0
  while [ $i -lt 200 ]; do
    ns=$(readlink /proc/$holder/ns/net 2>/dev/null || echo gone)
    if [ "$ns" = gone ]; then break; fi
    if [ "$ns" != "$self_ns" ]; then peer_ready=1; break; fi
    sleep 0.01
    i=$((i + 1))
  done
  ok=0
  if [ $peer_ready = 1 ] &&
     ip link set lo up &&
     ip link add kstv0 type veth peer name kstv1 &&
     ip link set kstv1 netns "$holder" &&
     ip addr add 10.77.0.1/24 dev kstv0 &&
     ip link set kstv0 up &&
     ip route add 224.0.0.0/4 dev kstv0 &&
     ip route add default dev kstv0 &&
     nsenter -t "$holder" -n sh -c 'ip link set lo up && ip addr add 10.77.0.2/24 dev kstv1 &&
        ip link set kstv1 up && ip route add 224.0.0.0/4 dev kstv1 && ip route add default dev kstv1'; then
    ok=1
  fi
  if [ $ok = 1 ]; then
    KST_NETNS_PEER=$holder
    export KST_NETNS_PEER
  else
    echo "netns_wrap: the namespace pair could not be set up" >&2
  fi
  "$@"
  rc=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  exit $rc
fi
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 && command -v nsenter >/dev/null 2>&1 &&
   unshare -n true 2>/dev/null; then
  KST_NETNS_INNER=1 exec unshare -n "$0" "$@"
fi
exec "$@"
