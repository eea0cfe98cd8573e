-- branch: an if / elseif / else chain of four ways inside a counting loop.
local N = 40000000
local low, five, high, rest = 0, 0, 0, 0
for i = 0, N - 1 do
  local k = i % 10
  if k < 3 then
    low = low + 1
  elseif k == 5 then
    five = five + k
  elseif k >= 8 then
    high = high + 2
  else
    rest = rest + 1
  end
end
print(low)
print(five)
print(high)
print(rest)
