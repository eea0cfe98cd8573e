#!/bin/sh
# Neovim's built-in client against the server: neovim.sh SERVER SOURCE_DIR WORK_DIR [RUNNER].
# A runner (an emulator such as Wine) starts a server built for another system.
# Skipped (77) where nvim is not installed.
set -eu
if ! command -v nvim >/dev/null 2>&1; then
    echo "nvim is not installed: skipped"
    exit 77
fi
server=$1 here=$2 work=$3
rm -rf "$work"
mkdir -p "$work/home"
cp "$here/neovim/script.mrl" "$work/script.mrl"
# A home of its own, so no configuration of the machine takes part and logs stay here.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_STATE_HOME="$work/home/state" XDG_CACHE_HOME="$work/home/cache"
export MARLUN_LSP="$server" MARLUN_LSP_RUNNER="${4:-}" MARLUN_SCRIPT="$work/script.mrl"
export MARLUN_FORMATTED="$here/neovim/formatted.mrl"
exec nvim --headless --clean -n -i NONE -c "luafile $here/neovim/client.lua" </dev/null
