" Vim compiler file: :make runs marlun-check on the current file and reads its findings,
" FILE:LINE:COLUMN: SEVERITY: MESSAGE [CODE], into the quickfix list.
if exists('current_compiler')
  finish
endif
let current_compiler = 'marlun'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=marlun-check\ %:S
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:%l:%c:\ %tote:\ %m,%-G%.%#
