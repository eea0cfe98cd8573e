" Headless checks of the Vim files: vim -u NONE -i NONE -N -es -S run.vim (from this folder).
" Any failure is written to standard error and ends Vim with exit code 1.
let s:here = expand('<sfile>:p:h')
let s:errors = []
execute 'set runtimepath^=' . fnameescape(fnamemodify(s:here, ':h'))
filetype plugin indent on
syntax on

function! s:Fail(message) abort
  call add(s:errors, a:message)
endfunction

" Filetype detection, and the plugin's spaces-only indentation.
execute 'edit ' . fnameescape(s:here . '/highlight.mrl')
if &filetype !=# 'marlun'
  call s:Fail('filetype of a .mrl file: "' . &filetype . '"')
endif
if !&expandtab
  call s:Fail('the filetype plugin leaves expandtab off')
endif

" Syntax groups: [line pattern, text within that line, expected group ('' for none)].
let s:cases = [
      \ ['^set total', 'set', 'marlunKeyword'],
      \ ['^set total', 'call', 'marlunKeyword'],
      \ ['^set total', 'sum_to', 'marlunFunction'],
      \ ['^set total', '100', 'marlunNumber'],
      \ ['^set total', 'total', ''],
      \ ['^def ', 'def', 'marlunKeyword'],
      \ ['^def ', 'sum_to', 'marlunFunction'],
      \ ['^  call ', 'call', 'marlunKeyword'],
      \ ['^  call ', 'greet', 'marlunFunction'],
      \ ['^  call ', 'Grace', ''],
      \ ['^var width', '*', 'marlunOperator'],
      \ ['^var width', '-2.5e3', 'marlunNumber'],
      \ ['^var width', '0x1F', 'marlunNumber'],
      \ ['^var width', 'inf', 'marlunNumber'],
      \ ['^set word', '7x', ''],
      \ ['^if width', '>=', 'marlunComparison'],
      \ ['^if width', '# a comment', 'marlunComment'],
      \ ['^if width', 'quotes', 'marlunComment'],
      \ ['^elif', 'true', 'marlunBoolean'],
      \ ['^else if', 'if', ''],
      \ ['^print "Hello', '# not', 'marlunString'],
      \ ['^print "Hello', '# but', 'marlunComment'],
      \ ['^set line', '"-"', 'marlunQuotedOperator'],
      \ ['^set dashes', '"--"', 'marlunString'],
      \ ['^\tprint', "\t", 'marlunTabIndent'],
      \ ['^\tprint', 'print', ''],
      \ ['^printed', 'printed', ''],
      \ ['^  dict_get', 'dict_get', 'marlunKeyword'],
      \ ]
for [pattern, text, group] in s:cases
  let lnum = search('\v' . pattern, 'nw')
  let col = lnum ? stridx(getline(lnum), text) + 1 : 0
  if col == 0
    call s:Fail('sample has no line ' . pattern . ' holding ' . text)
    continue
  endif
  let got = synIDattr(synID(lnum, col, 1), 'name')
  if got !=# group
    call s:Fail(printf('line %d col %d (%s): group "%s", expected "%s"', lnum, col, text, got, group))
  endif
endfor

" Indentation: strip it and let the indent file put it back, in a sample and in the examples
" (which marlun-fmt keeps formatted, so Vim indents as the formatter does).
let s:examples = glob(s:here . '/../../../examples/*.mrl', 0, 1)
if empty(s:examples)
  call s:Fail('no examples found')
endif
for s:file in [s:here . '/indented.mrl'] + s:examples
  execute 'edit ' . fnameescape(s:file)
  let s:expected = getline(1, '$')
  silent %s/^ \+//e
  normal! gg=G
  let s:got = getline(1, '$')
  for i in range(len(s:expected))
    if s:got[i] !=# s:expected[i]
      call s:Fail(printf('%s: indentation of line %d: "%s", expected "%s"',
            \ fnamemodify(s:file, ':t'), i + 1, s:got[i], s:expected[i]))
    endif
  endfor
  bwipeout!
endfor

" The compiler plugin reads marlun-check's findings into the quickfix list (:cgetexpr reads the
" global 'errorformat', :make the buffer's).
compiler! marlun
cgetexpr ['tour.mrl:3:5: error: an error [E1]', 'dir/a b.mrl:12:1: warning: a warning [W2]',
      \ 'x.mrl:1:10: note: a note [N3]', 'marlun-check: 3 findings']
let s:want = [['tour.mrl', 3, 5, 'E', 'an error [E1]'], ['dir/a b.mrl', 12, 1, 'W', 'a warning [W2]'],
      \ ['x.mrl', 1, 10, 'N', 'a note [N3]']]
let s:list = filter(getqflist(), 'v:val.valid')
if len(s:list) != len(s:want)
  call s:Fail('quickfix entries: ' . string(s:list))
else
  for i in range(len(s:want))
    let e = s:list[i]
    let have = [bufname(e.bufnr), e.lnum, e.col, toupper(e.type), e.text]
    if have != s:want[i]
      call s:Fail('quickfix entry ' . string(have) . ', expected ' . string(s:want[i]))
    endif
  endfor
endif

if empty(s:errors)
  qall!
endif
call writefile(s:errors, $MARLUN_VIM_LOG != '' ? $MARLUN_VIM_LOG : '/dev/stderr')
cquit!
