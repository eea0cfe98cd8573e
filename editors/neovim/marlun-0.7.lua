-- marlun in Neovim 0.7 (the version Debian 12 ships): *.mrl files are marlun scripts, and
-- marlun-lsp serves them. Put these lines in init.lua (or source this file from it). Neovim 0.7
-- has no vim.lsp.start, so one server is started and each marlun buffer is attached to it.
vim.cmd("autocmd BufRead,BufNewFile *.mrl setfiletype marlun")
local marlun_client
vim.api.nvim_create_autocmd("FileType", {
  pattern = "marlun",
  callback = function(args)
    if marlun_client == nil or vim.lsp.get_client_by_id(marlun_client) == nil then
      marlun_client = vim.lsp.start_client({ name = "marlun-lsp", cmd = { "marlun-lsp" },
                                             root_dir = vim.fn.fnamemodify(args.file, ":p:h") })
    end
    if marlun_client ~= nil then
      vim.lsp.buf_attach_client(args.buf, marlun_client)
    end
  end,
})
