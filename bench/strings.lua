-- strings: build one string from N numbers and separators (a buffer table
-- and table.concat, as Lua programmers do), then walk it byte by byte.
local N = 1600000
local parts = {}
for i = 0, N - 1 do
  parts[#parts + 1] = tostring(i * 3)
  parts[#parts + 1] = ";"
end
local s = table.concat(parts)
local n = #s
local nines, seps = 0, 0
for i = 1, n do
  local c = s:sub(i, i)
  if c == ";" then
    seps = seps + 1
  elseif c == "9" then
    nines = nines + 1
  end
end
print(n)
print(seps)
print(nines)
