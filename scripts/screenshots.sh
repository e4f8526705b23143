#!/usr/bin/env bash
# Pictures of the desktop front end: runs the server on the on-screen test register
# (model 0) under a virtual X server with a temporary program folder, exchange folder and
# settings store, hands it one receipt, and leaves PNG files of its windows in the folder
# given as argument (splash, main window, configuration dialog when the program has it,
# message boxes, receipt preview).
#
#   scripts/screenshots.sh CARTELLA_PNG        (binary: $QUILMERA2_BIN, else build/quilmera2)
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "uso: $0 CARTELLA_PNG" >&2
    exit 64
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${QUILMERA2_BIN:-$root/build/quilmera2}"
[ -x "$bin" ] || { echo "$bin non trovato: compilare prima il programma" >&2; exit 66; }
mkdir -p "$1"
out="$(cd "$1" && pwd)"
rm -f "$out"/*.png "$out/pronto"

tmp="$(mktemp -d)"
server=""
cleanup() {
    if [ -n "$server" ]; then
        [ -f "$tmp/pid" ] && kill -TERM "$(cat "$tmp/pid")" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/prog" "$tmp/exchange" "$tmp/config/QUILMERA2"
printf '[CONFIG]\r\nMODEL= 0\r\nCOMPORT= 0\r\nID= 1\r\nPATH=%s\r\nLOG=Y\r\nNOTEST=N\r\nIP=\r\nTCPPORT= 9100\r\n' \
    "$tmp/exchange" > "$tmp/config/QUILMERA2/settings.ini"
printf '[CONFIG]\r\nINTERVAL=200\r\n' > "$tmp/prog/QUILMERA2.INI"

# Waits up to $2 seconds for file $1.
wait_for() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    echo "attesa di $1 scaduta" >&2
    return 1
}

export XDG_CONFIG_HOME="$tmp/config"
export QUILMERA2_SCREENSHOT_DIR="$out"
unset WAYLAND_DISPLAY
xvfb-run -a -s "-screen 0 1280x800x24" \
    bash -c '"$1" --dir "$2" & echo $! > "$3"; wait $!' _ "$bin" "$tmp/prog" "$tmp/pid" &
server=$!

# Start-up (4 seconds of splash), then the main window and the configuration dialog.
wait_for "$out/pronto" 60
rm -f "$out/pronto"

printf 'N\r\nR,1,2.50,ACQUA MINERALE,R1\r\nR,2,1.20,PANE,R2\r\nR,1,12.00,VINO ROSSO,R1\r\nS,-10%%\r\nT,20.00,CONTANTE\r\n-\r\n' \
    > "$tmp/exchange/SCONTR1.TXT"
wait_for "$out/anteprima.png" 60
# The preview is saved again after each line: let the last one land.
for ((i = 0; i < 50; i++)); do
    [ -e "$tmp/exchange/SCONTR1.TXT" ] || break
    sleep 0.1
done
sleep 2

kill -TERM "$(cat "$tmp/pid")"
wait "$server" || true
server=""
ls -1 "$out"/*.png
