local Calculator = {}
Calculator.__index = Calculator

function Calculator.new()
  return setmetatable({calls = 0}, Calculator)
end

function Calculator:fib(n)
  self.calls = self.calls + 1
  if n < 2 then return n end
  return self:fib(n - 1) + self:fib(n - 2)
end

local calculator = Calculator.new()
print(calculator:fib(SIZE) .. " " .. calculator.calls)
