-- callchain: three functions deep on every pass; Lua has no dynamic scope,
-- so base travels down as an argument.
local N = 8000000
local function inner(z, base)
  return z + base
end
local function middle(y, base)
  local w = y * 2
  return inner(w, base)
end
local function outer(x)
  local base = x % 7
  return middle(x, base)
end
local total = 0
for i = 0, N - 1 do
  total = total + outer(i)
end
print(total)
