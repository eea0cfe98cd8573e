#!/bin/sh
# The init files of editors/neovim, each in a Neovim it is meant for, with marlun-lsp on the PATH:
# neovim_snippets.sh SERVER SOURCE_DIR WORK_DIR. The 0.7 file runs in every Neovim since 0.7,
# the other where vim.lsp.start exists (0.8 on). Skipped (77) where nvim is not installed.
set -eu
if ! command -v nvim >/dev/null 2>&1; then
    echo "nvim is not installed: skipped"
    exit 77
fi
server=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work/home" "$work/bin"
ln -s "$server" "$work/bin/marlun-lsp"
cp "$source/lsp/tests/neovim/script.mrl" "$work/script.mrl"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_STATE_HOME="$work/home/state" XDG_CACHE_HOME="$work/home/cache"
export PATH="$work/bin:$PATH" MARLUN_SCRIPT="$work/script.mrl"
nvim --version | head -n 1
tried=0
for init in marlun-0.7.lua marlun.lua; do
    if [ "$init" = marlun.lua ] &&
        ! nvim --headless --clean -c 'lua if not vim.lsp.start then vim.cmd("cquit! 1") end' \
            -c 'qall!' </dev/null >/dev/null 2>&1; then
        echo "$init: needs Neovim 0.8 or later, not tried"
        continue
    fi
    printf '%s: ' "$init"
    nvim --headless -n -i NONE --noplugin -u "$source/editors/neovim/$init" \
        -c "luafile $source/lsp/tests/neovim/snippet.lua" </dev/null
    tried=$((tried + 1))
done
[ $tried -gt 0 ]
