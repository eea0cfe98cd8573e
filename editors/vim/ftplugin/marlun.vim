" Vim filetype plugin for marlun scripts.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

" Indent with spaces, four per block level as marlun-fmt lays scripts out: a tab before a
" statement word makes the interpreter skip the line.
setlocal expandtab shiftwidth=4 softtabstop=4
setlocal comments=:# commentstring=#\ %s
setlocal formatoptions-=t formatoptions+=croql
compiler marlun

let b:undo_ftplugin = 'setlocal expandtab< shiftwidth< softtabstop< comments< commentstring<'
      \ . ' formatoptions< makeprg< errorformat<'
