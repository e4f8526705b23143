#!/usr/bin/env bash
# Installs what is needed, builds, and runs the server on the on-screen test register
# (model 0) with a demo exchange folder in ./demo. Drop receipt files into
# demo/exchange/SCONTR1.TXT; results appear as demo/exchange/RESULT1.RES.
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
[ -f "$demo/exchange/SCONTR1.TXT" ] || printf 'N\r\nR,1,2.50,ACQUA,R1\r\nR,2,1.20,PANE,R2\r\nT,0,CONTANTE\r\n-\r\n' > "$demo/exchange/SCONTR1.TXT"
echo "Cartella di scambio: $demo/exchange   (Ctrl+C per terminare)"
# With a display the desktop front end runs (preview window, tray icon); without one, headless.
exec build/quilmera2 --dir "$demo/prog"
