#!/bin/sh
# The discovery demo, run inside a pair of network namespaces joined by a veth pair
# (never in the machine's own namespace: searches go to every device on a real LAN).
# usage: discovery_demo.sh BUILD_DIR
set -u
BUILD_DIR=$(readlink -f "${1:?usage: discovery_demo.sh BUILD_DIR}")
ROOT=$(dirname "$(dirname "$(readlink -f "$0")")")
WRAP="$ROOT/tests/discovery/netns_wrap.sh"

if [ "${KST_NETNS_PEER:-}" = "" ]; then
  if [ "${KST_DISCOVERY_DEMO_INNER:-}" = "1" ]; then
    echo "   not run: discovery needs a network namespace (unshare -n, ip and nsenter, as root)"
    exit 0
  fi
  KST_DISCOVERY_DEMO_INNER=1 exec "$WRAP" "$0" "$@"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrion-discovery.XXXXXX")
mkfifo "$WORK/control"
# Three devices in the peer namespace, 10.77.0.2; the library here, 10.77.0.1.
nsenter -t "$KST_NETNS_PEER" -n -- "$BUILD_DIR/kestrion-emulator" --discovery --max-lifetime 60 \
  --ports 20000-20002 --port 20100 --device 02:00:00:00:00:a1:admin:demo-pass \
  --device 02:00:00:00:00:a2:admin:demo-pass --device 02:00:00:00:00:a3 \
  <"$WORK/control" >"$WORK/device.out" 2>"$WORK/device.err" &
EMU=$!
exec 3>"$WORK/control"
for _ in $(seq 1 100); do
  grep -q READY "$WORK/device.out" 2>/dev/null && break
  sleep 0.05
done
echo "   devices: 3 emulated devices at 10.77.0.2 (peer namespace), ports 20000-20002 and 20100"
# The online notices come while the demo waits for them.
( sleep 1.5; echo "online dev=0" >&3; echo "online dev=2" >&3 ) &
NOTIFY=$!
"$BUILD_DIR/discovery_demo" 20000-20002 20100 admin demo-pass >"$WORK/demo.out"
STATUS=$?
# The library's own log lines are set apart from what the demo prints.
grep -v '^\[Brannock\]' "$WORK/demo.out" | sed -e 's/^\[Velmarkit\]/    log: [Velmarkit]/' \
  -e 's/^\(ip = .*\)/    log: \1/' -e 's/^\(m_.*\)/    log: \1/'

wait "$NOTIFY" 2>/dev/null
echo "quit" >&3
exec 3>&-
wait "$EMU" 2>/dev/null
rm -rf "$WORK"
exit "$STATUS"
