# Sourced by the Windows scripts: Wine's loader as $wine, and this checkout's own Wine prefix
# under build/windows, made on first use. Debian's wine64 keeps its loader out of the PATH.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
export WINEPREFIX=$PWD/build/windows/wine-prefix
export WINEDEBUG=-all
# No window system: Wine is to show no dialogs and find no display.
export DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  "$wineserver" -w
fi

# Ends the prefix's server once its last program has ended, so nothing is left running.
stop_wine() {
  "$wineserver" -w || true
}
