-- Opens a script with a misspelt keyword in Neovim, starts marlun-lsp with the built-in client,
-- and checks the diagnostic, a jump to a definition and formatting. Ends Neovim with 0 when all
-- hold, 1 otherwise.
local failures = 0

local function say(text)
  io.stdout:write(text .. "\n")
end

local function check(holds, what)
  if holds then
    say("ok: " .. what)
  else
    say("FAILED: " .. what)
    failures = failures + 1
  end
end

local function finish()
  vim.cmd((failures == 0 and "qall!") or "cquit! 1")
end

-- The server, started through its runner (an emulator) when one is given.
local server_command = { os.getenv("MARLUN_LSP") }
local runner = os.getenv("MARLUN_LSP_RUNNER")
if runner and runner ~= "" then
  table.insert(server_command, 1, runner)
end

local ok, err = pcall(function()
  vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("MARLUN_SCRIPT")))
  local buffer = vim.api.nvim_get_current_buf()

  local config = {
    name = "marlun-lsp",
    cmd = server_command,
    root_dir = vim.fn.fnamemodify(os.getenv("MARLUN_SCRIPT"), ":h"),
  }
  local client_id
  if vim.lsp.start then
    client_id = vim.lsp.start(config, { bufnr = buffer })
  else
    client_id = vim.lsp.start_client(config)
    vim.lsp.buf_attach_client(buffer, client_id)
  end
  check(client_id ~= nil, "the server started")

  -- The diagnostic of line 4 (from 0: 3), "pritn found".
  local found = vim.wait(20000, function()
    return #vim.diagnostic.get(buffer) > 0
  end, 50)
  check(found, "diagnostics arrived")
  local diagnostics = vim.diagnostic.get(buffer)
  local misspelt = false
  for _, d in ipairs(diagnostics) do
    if d.lnum == 3 and d.col == 0 and d.end_col == 5 and d.message:find("print", 1, true) then
      misspelt = true
    end
    say(string.format("  diagnostic %d:%d-%d %s", d.lnum, d.col, d.end_col or -1, d.message))
  end
  check(misspelt, "the misspelt keyword on line 4 is reported, with its fix")

  -- Go to definition of "found" on line 5: where "at" gives it a value on line 3. The line holds
  -- a two-byte letter before the name, so its byte column (8) differs from its UTF-16 one (7).
  vim.api.nvim_win_set_cursor(0, { 5, 7 })
  vim.lsp.buf.definition()
  local jumped = vim.wait(20000, function()
    return vim.api.nvim_win_get_cursor(0)[1] == 3
  end, 50)
  local cursor = vim.api.nvim_win_get_cursor(0)
  check(jumped and cursor[2] == 8,
    string.format("definition jumps to line 3, byte 8 (at %d:%d)", cursor[1], cursor[2]))

  -- Formatting through the server gives the formatter's text.
  if vim.lsp.buf.format then
    vim.lsp.buf.format({ bufnr = buffer, timeout_ms = 20000 })
  else
    vim.lsp.buf.formatting_sync(nil, 20000)
  end
  local lines = vim.api.nvim_buf_get_lines(buffer, 0, -1, false)
  local expected = vim.fn.readfile(os.getenv("MARLUN_FORMATTED"))
  check(vim.deep_equal(lines, expected), "formatting gives the formatter's layout")
  if not vim.deep_equal(lines, expected) then
    say("  got:\n    " .. table.concat(lines, "\n    "))
  end

  vim.lsp.stop_client(client_id)
  vim.wait(5000, function()
    return vim.lsp.get_client_by_id(client_id) == nil
  end, 50)
end)
if not ok then
  say("FAILED: " .. tostring(err))
  failures = failures + 1
end
finish()
