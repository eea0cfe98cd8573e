-- dictkeys: fill a table with N string keys, overwrite a third of them,
-- then look every key up again together with as many missing keys.
local N = 600000
local D = {}
for i = 0, N - 1 do
  D["id" .. i] = i * 7 % 1009
end
for i = 0, N - 1, 3 do
  D["id" .. i] = i
end
local found, missed = 0, 0
for i = N - 1, 0, -1 do
  found = found + (D["id" .. i] or -1)
  if (D["no" .. i] or -1) == -1 then
    missed = missed + 1
  end
end
local n = 0
for _ in pairs(D) do
  n = n + 1
end
print(n)
print(found)
print(missed)
