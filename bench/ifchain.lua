-- ifchain: a sixteen-way if / elseif chain that picks one arm by equality.
local N = 15000000
local total, others = 0, 0
for i = 0, N - 1 do
  local code = i * 5 % 17
  if code == 0 then
    total = total + 12
  elseif code == 1 then
    total = total + 3
  elseif code == 2 then
    total = total + 17
  elseif code == 3 then
    total = total + 8
  elseif code == 4 then
    total = total + 22
  elseif code == 5 then
    total = total + 13
  elseif code == 6 then
    total = total + 4
  elseif code == 7 then
    total = total + 18
  elseif code == 8 then
    total = total + 9
  elseif code == 9 then
    total = total + 23
  elseif code == 10 then
    total = total + 14
  elseif code == 11 then
    total = total + 5
  elseif code == 12 then
    total = total + 19
  elseif code == 13 then
    total = total + 10
  elseif code == 14 then
    total = total + 1
  elseif code == 15 then
    total = total + 15
  else
    others = others + 1
  end
end
print(total)
print(others)
