" Vim syntax file for marlun scripts (*.mrl).
" The keyword, function-name, operator and comparison patterns are generated from the statement
" table (build the target update_reference); a test checks they match it.
if exists('b:current_syntax')
  finish
endif

" Words are separated by spaces only, and a statement's keyword must be the first word: a line
" indented with a tab starts with a word holding that tab, so the interpreter skips it.
syntax match marlunTabIndent /^ *\t[ \t]*/

" generated: vim-syntax begin
syntax match marlunKeyword /\v^ *\zs(var|set|set_at|len|def|return|call|list|push|at|dict|dict_set|dict_get|print|input|clear|wait|exit|while|if|elif|else|end|foreach)\ze( |#|$)/
syntax match marlunKeyword /\v(^ *set +[^ #]+ +[^ #]+ +)@<=call\ze +[^ #]/
syntax match marlunFunction /\v(^ *set +[^ #]+ +[^ #]+ +call +)@<=[^ #]+/
syntax match marlunFunction /\v(^ *def +)@<=[^ #]+/
syntax match marlunFunction /\v(^ *call +)@<=[^ #]+/
syntax match marlunOperator /\v(^| )@<=(\+|\-|\*|\/|\%)\ze( |#|$)/
syntax match marlunComparison /\v(^| )@<=(\=\=|\!\=|\>|\<|\>\=|\<\=)\ze( |#|$)/
" generated: vim-syntax end

syntax match marlunBoolean /\v(^| )@<=(true|false)\ze( |#|$)/
" A whole word that reads as a number: decimal, hexadecimal, inf or nan, with an optional sign.
syntax match marlunNumber /\v\c(^| )@<=[+-]?(([0-9]+\.?[0-9]*|\.[0-9]+)(e[+-]?[0-9]+)?|0x([0-9a-f]+\.?[0-9a-f]*|\.[0-9a-f]+)(p[+-]?[0-9]+)?|inf(inity)?|nan)\ze( |#|$)/
" A quoted run; one left open ends with the line.
syntax match marlunString /"[^"]*\("\|$\)/
" Quotes make no difference to what a word is: a quoted operator standing alone is an operator
" (defined after strings, so that it wins where both start).
syntax match marlunQuotedOperator /\v(^| )@<="[-+*\/%]"\ze( |#|$)/
syntax match marlunComment /#.*$/ contains=marlunTodo,@Spell
syntax keyword marlunTodo TODO FIXME XXX contained

highlight default link marlunTabIndent Error
highlight default link marlunKeyword Statement
highlight default link marlunFunction Function
highlight default link marlunOperator Operator
highlight default link marlunComparison Operator
highlight default link marlunQuotedOperator Special
highlight default link marlunBoolean Boolean
highlight default link marlunNumber Number
highlight default link marlunString String
highlight default link marlunComment Comment
highlight default link marlunTodo Todo

let b:current_syntax = 'marlun'
