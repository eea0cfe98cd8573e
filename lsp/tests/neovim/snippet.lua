-- Run after an init file from editors/neovim: opens a script with a misspelt keyword and waits
-- for the server's diagnostic. Ends Neovim with 0 when it arrives, 1 otherwise.
local ok, err = pcall(function()
  vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("MARLUN_SCRIPT")))
  local buffer = vim.api.nvim_get_current_buf()
  assert(vim.bo[buffer].filetype == "marlun", "filetype is " .. vim.bo[buffer].filetype)
  local found = vim.wait(20000, function()
    for _, d in ipairs(vim.diagnostic.get(buffer)) do
      if d.lnum == 3 and d.message:find("print", 1, true) then
        return true
      end
    end
    return false
  end, 50)
  assert(found, "no diagnostic for the misspelt keyword on line 4")
end)
io.stdout:write((ok and "ok" or ("FAILED: " .. tostring(err))) .. "\n")
vim.cmd(ok and "qall!" or "cquit! 1")
