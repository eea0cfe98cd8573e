-- swaps: N passes over a table of M numbers, each swapping every item with
-- another one, then a weighted checksum.
local N = 1600
local M = 10000
local L = {}
for i = 0, M - 1 do
  L[i + 1] = i
end
for p = 0, N - 1 do
  for j = 0, M - 1 do
    local k = (j * 7 + p) % M
    L[j + 1], L[k + 1] = L[k + 1], L[j + 1]
  end
end
local check = 0
for i = 0, M - 1 do
  check = check + L[i + 1] * i % 1009
end
print(check)
