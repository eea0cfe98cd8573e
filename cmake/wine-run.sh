#!/bin/sh
# Runs a Windows executable under Wine with the same standard streams, arguments and exit code:
#   wine-run.sh program.exe [argument...]
#   wine-run.sh                  only sets Wine up (the build does this when it is configured)
# The Wine prefix is WINEPREFIX when set, else one per user in the temporary folder. It is made on
# first use (about 15 s). The wine server and Wine's own background programs are then started
# once and kept for MARLUN_WINESERVER_SECONDS (600) after the last program ends: each run after
# that starts in a fraction of a second instead of about 4 s, and a build's test listings, which
# may take 5 s at most, find Wine ready. They are started apart from this run's standard streams,
# which they would otherwise hold open long after it ended. A lock keeps tests started together
# from setting up at the same time.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/marlun-wine-$(id -u)}"
# No .NET or HTML engine: nothing here needs them, and Wine would offer to download them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export MARLUN_WINESERVER_SECONDS="${MARLUN_WINESERVER_SECONDS:-600}"
mkdir -p "$(dirname "$WINEPREFIX")"
flock --close "$WINEPREFIX.lock" sh -c '
    if [ ! -f "$WINEPREFIX/.set-up" ]; then
        wine wineboot --init && wineserver -w && touch "$WINEPREFIX/.set-up" || exit 1
    fi
    if wineserver -p"$MARLUN_WINESERVER_SECONDS"; then
        wine wineboot
    fi
    exit 0' >/dev/null 2>&1 </dev/null || {
    echo "wine-run.sh: could not set up the Wine prefix $WINEPREFIX" >&2
    exit 125
}
[ $# -gt 0 ] || exit 0
exec wine "$@"
