local items = {"apple", "bread", "cheese", "dates", "eggs", "flour", "grapes"}
local orders = {}
local seed = 11
for _ = 1, 1000 do
  seed = (seed * 75 + 74) % 65537
  orders[#orders + 1] = {item = items[seed % 7 + 1], quantity = seed % 9 + 1, price = seed % 250 + 50}
end

local revenue, big, cheese = 0, 0, 0
for _ = 1, SIZE do
  for _, order in ipairs(orders) do
    revenue = (revenue + order.quantity * order.price) % 1000000
    if order.quantity > 6 then big = big + 1 end
    if order.item == "cheese" then cheese = cheese + order.quantity end
  end
end
print(revenue .. " " .. big .. " " .. cheese)
