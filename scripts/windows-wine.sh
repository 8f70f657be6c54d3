# Sourced by the Windows scripts: starts one Wine server for the rest of the script.
#
#   source scripts/windows-wine.sh PREFIX_DIR
#
# Wine is quiet, its prefix is PREFIX_DIR (created on the first start, about 15 s), and it offers
# to install neither .NET nor a browser engine. One server serves every program of the run, so
# that each starts in a fraction of a second instead of seconds. The first start also starts
# Wine's own services, which live as long as the server: started here with their output to
# /dev/null, they cannot hold a caller's output pipe open (ctest would wait for them after the
# last test). The server stops when the script exits.
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$(realpath -m "${1:?usage: source windows-wine.sh PREFIX_DIR}")}
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true
