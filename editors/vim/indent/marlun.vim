" Vim indent file for marlun scripts: one level deeper after a line that opens or splits a
" block, one level back on a line that splits or closes one. The keyword lists are generated
" from the statement table (build the target update_reference).
if exists('b:did_indent')
  finish
endif
let b:did_indent = 1

setlocal indentexpr=GetMarlunIndent(v:lnum)
setlocal indentkeys=!^F,o,O,0=end,0=else,0=elif
setlocal nolisp nosmartindent
let b:undo_indent = 'setlocal indentexpr< indentkeys< lisp< smartindent<'

" generated: vim-indent begin
let s:openers = '\v^ *(def|while|if|elif|else)( |#|$)'
let s:closers = '\v^ *(elif|else|end)( |#|$)'
" generated: vim-indent end

function! GetMarlunIndent(lnum) abort
  let previous = prevnonblank(a:lnum - 1)
  " Comment-only lines keep whatever indentation they have; the statements decide.
  while previous > 0 && getline(previous) =~# '^\s*#'
    let previous = prevnonblank(previous - 1)
  endwhile
  if previous == 0
    return 0
  endif
  let indent = indent(previous)
  if getline(previous) =~# s:openers
    let indent += shiftwidth()
  endif
  if getline(a:lnum) =~# s:closers
    let indent -= shiftwidth()
  endif
  return max([indent, 0])
endfunction
