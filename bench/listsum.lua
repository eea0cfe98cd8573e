-- listsum: append N numbers to a table, then read them back from the far
-- end and sum every other one.
local N = 15000000
local L = {}
for i = 0, N - 1 do
  L[#L + 1] = i * 31 % 1013
end
local total = 0
for i = N - 1, 0, -2 do
  total = total + L[i + 1]
end
print(#L)
print(total)
