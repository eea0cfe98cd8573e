-- sieve: a sieve of Eratosthenes over a table of N flags; prints how many
-- primes lie below N and the last one.
local N = 8000000
local F = {}
for i = 0, N - 1 do
  F[i] = true
end
F[0] = false
F[1] = false
local p = 2
while p * p < N do
  if F[p] then
    for m = p * p, N - 1, p do
      F[m] = false
    end
  end
  p = p + 1
end
local count, last = 0, 0
for i = 0, N - 1 do
  if F[i] then
    count = count + 1
    last = i
  end
end
print(count)
print(last)
