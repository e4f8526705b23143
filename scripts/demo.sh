#!/usr/bin/env bash
# Installs what is needed, builds, and runs the server on the on-screen test register
# (model 0) with a demo exchange folder in ./demo. Once the server waits for receipts a
# sample receipt is dropped into demo/exchange/SCONTR1.TXT; drop more there. Results appear
# as demo/exchange/RESULT1.RES.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target quilmera2

demo="$PWD/demo"
mkdir -p "$demo/prog" "$demo/exchange" "$demo/config/QUILMERA2"
# The demo keeps its own settings store, so a user's own configuration is not touched.
export XDG_CONFIG_HOME="$demo/config"
cat > "$demo/config/QUILMERA2/settings.ini" <<INI
[CONFIG]
MODEL= 0
COMPORT= 0
ID= 1
PATH=$demo/exchange
LOG=Y
NOTEST=N
IP=
TCPPORT= 9100
INI
[ -f "$demo/prog/QUILMERA2.INI" ] || printf '[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=500\r\n' > "$demo/prog/QUILMERA2.INI"

# The sample receipt goes in once the server waits for receipts (its log says "Server
# avviato"): one that is already there at start-up is taken for a receipt left by a previous
# run and offered for cancelling. It is written aside and renamed, as a till does.
log="$demo/prog/QUILMERA2.LOG"
seen=$(stat -c %s "$log" 2>/dev/null || echo 0)
server=$$
(
  while kill -0 "$server" 2>/dev/null; do
    size=$(stat -c %s "$log" 2>/dev/null || echo 0)
    [ "$size" -ge "$seen" ] || seen=0  # the log was cut at its size limit
    if tail -c +"$((seen + 1))" "$log" 2>/dev/null | grep "Server avviato" >/dev/null; then
      if [ ! -e "$demo/exchange/SCONTR1.TXT" ]; then
        printf 'N\r\nR,1,2.50,ACQUA,R1\r\nR,2,1.20,PANE,R2\r\nT,0,CONTANTE\r\n-\r\n' > "$demo/exchange/SCONTR1.TXT.tmp"
        mv "$demo/exchange/SCONTR1.TXT.tmp" "$demo/exchange/SCONTR1.TXT"
        echo "Scontrino di esempio in $demo/exchange/SCONTR1.TXT: la risposta arriva in $demo/exchange/RESULT1.RES"
      fi
      exit 0
    fi
    sleep 0.2
  done
) &
echo "Cartella di scambio: $demo/exchange   (Ctrl+C per terminare)"
# With a display the desktop front end runs (preview window, tray icon); without one, headless.
exec build/quilmera2 --dir "$demo/prog"
