-- arith: a pseudo-random sequence (multiply, add, remainder) folded into a sum.
local N = 30000000
local x = 7
local total = 0
for _ = 1, N do
  x = (x * 75 + 74) % 65537
  total = total + x % 1000 - 500
end
print(x)
print(total)
