#!/usr/bin/env bash
# The demonstrations of the library, run against a build directory.
set -euo pipefail
# demo.sh BUILD_DIR [--client PROGRAM]: with --client only the client demo runs, with
# that build of examples/client_demo.c (one made against an installed copy, say).
BUILD_DIR=${1:?usage: demo.sh BUILD_DIR [--client PROGRAM]}
BUILD_DIR=$(readlink -f "$BUILD_DIR")
shift
CLIENT_DEMO="$BUILD_DIR/client_demo"
ONLY_CLIENT=0
while [ $# -gt 0 ]; do
  case "$1" in
    --client) CLIENT_DEMO=$(readlink -f "${2:?--client needs a program}"); ONLY_CLIENT=1; shift 2 ;;
    *) echo "demo.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# The library's trace lines of each program go to a file in the build directory, kept after
# the demo, so that the steps and their results read first.
TRACE_DIR="$BUILD_DIR/demo-trace"
mkdir -p "$TRACE_DIR"
trace_note() { # file
  echo "   the library's own trace lines: $(wc -l <"$1") in $1"
}

if [ "$ONLY_CLIENT" -eq 0 ]; then
  echo "== lattice demo: text to dot lattice through the shared library"
  echo "   program: $BUILD_DIR/lattice_demo"
  echo "   library: $(readlink -f "$BUILD_DIR/libkestrion.so.1")"
  # The library writes its own trace lines on standard output; the demo sends them to a file.
  KESTRION_DEMO_TRACE="$TRACE_DIR/lattice_demo.trace" "$BUILD_DIR/lattice_demo"
  trace_note "$TRACE_DIR/lattice_demo.trace"
  echo "== lattice demo finished"
fi

# ---- the client demo against the emulated device ----------------------------------------

echo
echo "== client demo: start, look at the device and its web page, log in, its identity, heartbeats, a live stream, a playback, a talk-back, remote commands, network and picture settings, a recording search, log out, stop"
EMULATOR="$BUILD_DIR/kestrion-emulator"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrion-demo.XXXXXX")
EMU_PID=""
cleanup() {
  # The emulated device goes whatever happened before.
  if [ -n "$EMU_PID" ] && kill -0 "$EMU_PID" 2>/dev/null; then
    kill "$EMU_PID" 2>/dev/null || true
    wait "$EMU_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

DEMO_USER=admin
DEMO_PASSWORD=demo-pass-2026
# Loopback only; one account; a heartbeat notice every second; a media port whose live
# streams send 25 frames of 2000 bytes a second; it ends by itself after two minutes, or at
# once when this script goes away.
"$EMULATOR" --bind 127.0.0.1 --no-stdin --max-lifetime 120 --parent-pid $$ \
  --user "$DEMO_USER:$DEMO_PASSWORD" --heartbeat 1000 --log "$WORK/device.log" \
  --media --exec "stream frames rate=25 size=2000 frametype=1" \
  --exec "playback frames rate=50 size=4000 frametype=2" \
  --exec "command 96 CmdReply=5" \
  --exec "query store kind=history channel=1 day=20190305 count=500" \
  --exec "transfer file size=5242880 packet=32768 seed=5" \
  >"$WORK/device.out" 2>"$WORK/device.err" &
EMU_PID=$!

PORT=""
for _ in $(seq 1 100); do
  PORT=$(sed -n 's/^PORTS cmd=\([0-9]*\).*/\1/p' "$WORK/device.out" 2>/dev/null || true)
  [ -n "$PORT" ] && break
  kill -0 "$EMU_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$PORT" ]; then
  echo "   the emulated device did not start:"
  sed 's/^/    /' "$WORK/device.err" "$WORK/device.out" || true
  exit 1
fi
echo "   device: $EMULATOR on 127.0.0.1:$PORT (account $DEMO_USER)"
# The device's web page of its ports, read by the demo before it logs in.
CONTROL=$(sed -n 's/^PORTS .*control=\([0-9]*\).*/\1/p' "$WORK/device.out")
HTTP_PORT=$(sed -n 's/^PORTS .*http=\([0-9]*\).*/\1/p' "$WORK/device.out")
if exec 6<>"/dev/tcp/127.0.0.1/$CONTROL"; then
  echo "http page /Config.html body=[Network]%0D%0ACommandPort=$PORT%0D%0AMobilePort=$((PORT + 1))%0D%0A" >&6
  timeout 2 head -n 1 <&6 >/dev/null || true
  # And the picture settings of its 32 channels (get 105), at their full size.
  echo 'config fixture 105' >&6
  timeout 2 head -n 1 <&6 >/dev/null || true
  # And the identity it gives after the login (get 123).
  echo 'config put 123 0xFFFFFFFF <DeviceInfo BoardType="3" TypeName="NVR-D8" SerialNum="D8-2026-0042" HardwareVersion="1.2" SoftwareVersion="4.1.7" DspVersion="2.0" VideoInChannels="8" AudioInChannels="2" AlarmInChannels="4" AlarmOutChannels="2" VGAChannels="1" SpotOutChannles="1" VoiceInChannels="1" />' >&6
  timeout 2 head -n 1 <&6 >/dev/null || true
  exec 6>&-
fi
echo "   program: $CLIENT_DEMO"

# Once the talk-back's media connection is bound, the device talks back: 25 blocks of
# 320 bytes, through its control port.
(
  for _ in $(seq 1 400); do
    grep -q '^TALKBIND .*result=bound' "$WORK/device.log" 2>/dev/null && break
    sleep 0.05
  done
  if exec 3<>"/dev/tcp/127.0.0.1/$CONTROL"; then
    echo "talk send count=25 size=320 rate=100" >&3
    timeout 2 head -n 1 <&3 >/dev/null || true
    exec 3>&-
  fi
) &
TALKER=$!

# The diagnostic console while the client demo holds its live stream: the console tool
# takes the port from the library's own start line and runs four commands.
CONSOLE_TOOL="$BUILD_DIR/kestrion-console"
(
  [ -x "$CONSOLE_TOOL" ] || exit 0
  for _ in $(seq 1 400); do
    grep -q '^FLOW .*event=start' "$WORK/device.log" 2>/dev/null && break
    sleep 0.05
  done
  START=$(grep -m1 '^command rpc server process' "$TRACE_DIR/client_demo.trace" 2>/dev/null || true)
  [ -n "$START" ] || exit 0
  printf 'ls\ncd CCmdClientManager\nGetClientNumber\nGetClientRealStreamState 0\n' |
    "$CONSOLE_TOOL" --line "$START" --wait 250 >"$WORK/console.out" 2>&1
) &
CONSOLER=$!
# Once the event channel is bound, the device sends a plain event and an extended one with
# a 100-byte payload; once the second playback is bound, it closes that playback's media
# connection.
(
  for _ in $(seq 1 400); do
    grep -q '^EVCHANBIND .*result=bound' "$WORK/device.log" 2>/dev/null && break
    sleep 0.05
  done
  if exec 4<>"/dev/tcp/127.0.0.1/$CONTROL"; then
    echo "event notice type=1 p1=7 p2=8 p3=9" >&4
    timeout 2 head -n 1 <&4 >/dev/null || true
    echo "event depict type=0x10 add=7 p1=1 p2=2 p3=3 size=100" >&4
    timeout 2 head -n 1 <&4 >/dev/null || true
    for _ in $(seq 1 400); do
      [ "$(grep -c '^PLAYBACKBIND .*result=bound' "$WORK/device.log" 2>/dev/null)" -ge 2 ] && break
      sleep 0.05
    done
    FLAG=$(grep '^PLAYBACKBIND .*result=bound' "$WORK/device.log" | tail -n 1 | sed -n 's/.*mediaflag=\([0-9]*\).*/\1/p')
    echo "playback kill mediaflag=$FLAG" >&4
    timeout 2 head -n 1 <&4 >/dev/null || true
    exec 4>&-
  fi
) &
EVENTER=$!

# Once the demo listens for registrations, the device registers from 127.0.0.2 while it
# states another address for itself.
REGISTER_FILE="$WORK/register.port"
(
  for _ in $(seq 1 1200); do
    [ -s "$REGISTER_FILE" ] && break
    sleep 0.05
  done
  [ -s "$REGISTER_FILE" ] || exit 0
  if exec 5<>"/dev/tcp/127.0.0.1/$CONTROL"; then
    echo "register port=$(cat "$REGISTER_FILE") from=127.0.0.2 DeviceIP=10.0.0.9 DeviceID=4711" >&5
    timeout 2 head -n 1 <&5 >/dev/null || true
    exec 5>&-
  fi
) &
REGISTRAR=$!

set +e
KESTRION_DEMO_DIR="$WORK" KESTRION_DEMO_HTTP="127.0.0.1:$HTTP_PORT" KESTRION_DEMO_REGISTER_FILE="$REGISTER_FILE" \
  KESTRION_DEMO_TRACE="$TRACE_DIR/client_demo.trace" "$CLIENT_DEMO" "$PORT" "$DEMO_USER" "$DEMO_PASSWORD" 4
STATUS=$?
set -e
trace_note "$TRACE_DIR/client_demo.trace"
wait "$TALKER" 2>/dev/null || true
wait "$CONSOLER" 2>/dev/null || true

if [ -x "$CONSOLE_TOOL" ]; then
  echo "   the diagnostic console during the live stream (ls, cd CCmdClientManager, GetClientNumber,"
  echo "   GetClientRealStreamState 0), as $CONSOLE_TOOL printed it:"
  grep -v '^$' "$WORK/console.out" 2>/dev/null | grep -v '^\[Brannock\] .* h:[0-9]*\.$' | sed -e 's/^/    console: /' | head -n 24
  if [ "$STATUS" -eq 0 ] && ! grep -q '^interface list' "$WORK/console.out" 2>/dev/null; then
    echo "   the console did not answer"
    STATUS=1
  fi
fi
wait "$EVENTER" 2>/dev/null || true
wait "$REGISTRAR" 2>/dev/null || true

# What the device saw: its heartbeat notices (78) and the library's answers (79).
NOTICES=$(grep -c '^SEND .* id=78 ' "$WORK/device.log" || true)
ANSWERS=$(grep -c '^RECV .* id=79 ' "$WORK/device.log" || true)
echo "   the device's log of the login's heartbeats:"
grep -E '^(SEND|RECV) .* id=7[89] ' "$WORK/device.log" | sed -e 's/^/    device: /' | head -n 8
echo "   heartbeat notices sent: $NOTICES, answered: $ANSWERS"
# The live stream as the device saw it.
echo "   the device's log of the live stream:"
grep -E '^(STREAM|FLOW|MCONNECT|MCLOSE|STREAMBIND) ' "$WORK/device.log" | sed -e 's/^/    device: /' | head -n 12
# The playback and the talk-back as the device saw them.
echo "   the device's log of the playback:"
grep -E '^(PLAYBACK|PLAYBACKBIND|PBFLOW) ' "$WORK/device.log" | sed -e 's/ at=[0-9]*//' -e 's/^/    device: /' | head -n 14
echo "   the device's log of the talk-back:"
grep -E '^(TALK|TALKBIND|TALKGONE) ' "$WORK/device.log" | sed -e 's/ at=[0-9]*//' -e 's/^/    device: /' | head -n 8
echo "   the device's log of the events:"
grep -E '^(EVENTMASK|EVCHAN|EVCHANBIND|EVCHANGONE|EVSENT) ' "$WORK/device.log" | sed -e 's/^/    device: /' | head -n 10
AUDIO=$(grep -c '^TALKAUDIO ' "$WORK/device.log" || true)
TALKREFUSED=$(grep -c '^TALKREFUSE ' "$WORK/device.log" || true)
echo "   audio blocks the device received: $AUDIO (refused: $TALKREFUSED)"
echo "   the device's log of the transparent request and of its registration:"
grep -E '^(TRANSPARENT|REGISTERED) ' "$WORK/device.log" | sed -e 's/^/    device: /' | head -n 4
# The remote commands as the device received them.
echo "   the device's log of the remote commands:"
grep -E '^COMMAND ' "$WORK/device.log" | sed -e 's/ doc=/\n        doc=/' -e 's/^/    device: /'
grep -E '^CONFIG ' "$WORK/device.log" | sed -e 's/^/    device: /'
COMMANDS=$(grep -c '^COMMAND ' "$WORK/device.log" || true)
if [ "$STATUS" -eq 0 ] && [ "${COMMANDS:-0}" -ne 8 ]; then
  echo "   the device received $COMMANDS remote commands, not 8"
  STATUS=1
fi
if [ "$STATUS" -eq 0 ] && ! grep -q '^REGISTERED .* ok=1' "$WORK/device.log"; then
  echo "   the registering device was not answered with the current time"
  STATUS=1
fi
# The search as the device saw it: one create, 501 Next (the last gets the end code), one release.
SEARCHNEXT=$(grep -c '^QUERY .* id=35 ' "$WORK/device.log" || true)
echo "   the device answered $SEARCHNEXT recording search requests for the next record"
if [ "$STATUS" -eq 0 ] && [ "${SEARCHNEXT:-0}" -ne 501 ]; then
  echo "   the device did not see 501 requests for the next record"
  STATUS=1
fi
if [ "$STATUS" -eq 0 ] && ! grep -q '^PBFLOW .*event=start' "$WORK/device.log"; then
  echo "   the device played nothing back"
  STATUS=1
fi
if [ "$STATUS" -eq 0 ] && { [ "${AUDIO:-0}" -lt 1 ] || [ "${TALKREFUSED:-0}" -ne 0 ]; }; then
  echo "   the talk-back's audio did not reach the device intact"
  STATUS=1
fi
if [ "$STATUS" -eq 0 ] && ! grep -q '^FLOW .*event=start' "$WORK/device.log"; then
  echo "   the device sent no frames"
  STATUS=1
fi
if [ "$STATUS" -eq 0 ] && [ "${ANSWERS:-0}" -lt 2 ]; then
  echo "   fewer than two heartbeats were answered"
  STATUS=1
fi
# The transfers as the device saw them, and both files checked against its SHA-256.
echo "   the device's log of the file transfers:"
grep -E '^(XFERCREATE|XFERSTART|XFERSENT|XFERUPLOADED|XFERRELEASE) ' "$WORK/device.log" | sed -e 's/^/    device: /' | head -n 10
DEVICE_SHA=$(sed -n 's/^XFERCREATE kind=download .*sha256=\([0-9a-f]*\).*/\1/p' "$WORK/device.log" | tail -n 1)
UPLOAD_SHA=$(sed -n 's/^XFERUPLOADED .*sha256=\([0-9a-f]*\).*/\1/p' "$WORK/device.log" | tail -n 1)
LOCAL_DOWN=$(sha256sum "$WORK/download.bin" 2>/dev/null | cut -d' ' -f1)
LOCAL_UP=$(sha256sum "$WORK/upload.bin" 2>/dev/null | cut -d' ' -f1)
echo "   download SHA-256: device ${DEVICE_SHA:-none}, local ${LOCAL_DOWN:-none}"
echo "   upload SHA-256:   local ${LOCAL_UP:-none}, device ${UPLOAD_SHA:-none}"
if [ "$STATUS" -eq 0 ] && { [ -z "$DEVICE_SHA" ] || [ "$DEVICE_SHA" != "$LOCAL_DOWN" ] ||
                             [ -z "$UPLOAD_SHA" ] || [ "$UPLOAD_SHA" != "$LOCAL_UP" ]; }; then
  echo "   a transferred file differs from its source"
  STATUS=1
fi
echo "== client demo finished (status $STATUS)"

if [ "$ONLY_CLIENT" -eq 0 ]; then
  echo
  echo "== discovery demo: search, online notices, network settings by datagram, in a namespace pair"
  "$(dirname "$(readlink -f "$0")")/discovery_demo.sh" "$BUILD_DIR" || STATUS=1
  echo "== discovery demo finished"
fi
exit "$STATUS"
