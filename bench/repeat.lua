-- repeat: strings made by repetition (string.rep) and a concatenation, then
-- measured and probed, on every pass of a loop.
local N = 4000000
local total, marks = 0, 0
for i = 0, N - 1 do
  local k = i % 40
  local line = string.rep("ab", k) .. "|"
  total = total + #line
  local c = line:sub(k + 1, k + 1)
  if c == "|" then
    marks = marks + 1
  elseif c == "b" then
    total = total + 1
  end
end
print(total)
print(marks)
