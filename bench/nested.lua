-- nested: three loops inside each other, N passes each.
local N = 350
local total = 0
for i = 0, N - 1 do
  for j = 0, N - 1 do
    local ij = i * j
    for k = 0, N - 1 do
      total = total + (ij + k) % 11
    end
  end
end
print(total)
