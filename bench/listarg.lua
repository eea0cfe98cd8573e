-- listarg: hand a table of M numbers to a function N times (Lua passes a
-- reference); the callee reads its size and two items.
local N = 16000000
local M = 200
local L = {}
for i = 0, M - 1 do
  L[#L + 1] = i * 13 % 101
end
local function pair(items, at_front)
  local size = #items
  local head = items[at_front + 1]
  local tail = items[size - at_front]
  return head * tail + size
end
local total = 0
for i = 0, N - 1 do
  total = total + pair(L, i % M)
end
print(total)
