local Account = {}
Account.__index = Account

function Account.new()
  return setmetatable({balance = 0, deposits = 0, refused = 0}, Account)
end

function Account:deposit(amount)
  self.balance = self.balance + amount
  self.deposits = self.deposits + 1
end

function Account:can_pay(amount)
  return amount <= self.balance
end

function Account:withdraw(amount)
  if self:can_pay(amount) then
    self.balance = self.balance - amount
    return true
  end
  self.refused = self.refused + 1
  return false
end

function Account:transfer(other, amount)
  if self:withdraw(amount) then other:deposit(amount) end
end

local accounts = {Account.new(), Account.new(), Account.new()}
for _, a in ipairs(accounts) do a:deposit(1000) end
local seed = 7
for i = 1, SIZE do
  seed = (seed * 75 + 74) % 65537
  local source = accounts[seed % 3 + 1]
  local target = accounts[i % 3 + 1]
  source:transfer(target, seed % 500)
end
local result = {}
for _, a in ipairs(accounts) do
  result[#result + 1] = a.balance .. " " .. a.deposits .. " " .. a.refused
end
print(table.concat(result, " "))
