-- marlun in Neovim 0.8 or later: *.mrl files are marlun scripts, and marlun-lsp serves them.
-- Put these lines in init.lua (or source this file from it).
vim.filetype.add({ extension = { mrl = "marlun" } })
vim.api.nvim_create_autocmd("FileType", {
  pattern = "marlun",
  callback = function(args)
    vim.lsp.start({ name = "marlun-lsp", cmd = { "marlun-lsp" },
                    root_dir = vim.fs.dirname(args.file) })
  end,
})
