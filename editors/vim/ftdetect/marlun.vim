autocmd BufNewFile,BufRead *.mrl setfiletype marlun
