-- dynscope: Lua has no dynamic scope; the nearest idiom is a nested function
-- that reads and updates the locals of the function enclosing it.
local N = 24000000
local function walk(count)
  local acc, hits, weight, step = 0, 0, 3, 0
  local function visit()
    acc = acc + step * weight
    acc = acc % 1000003
    if step == 3 then
      hits = hits + 1
    end
  end
  for j = 0, count - 1 do
    step = j % 5
    visit()
  end
  print(acc)
  print(hits)
end
walk(N)
