class Account:
    def __init__(self):
        self.balance = 0
        self.deposits = 0
        self.refused = 0

    def deposit(self, amount):
        self.balance += amount
        self.deposits += 1

    def can_pay(self, amount):
        return amount <= self.balance

    def withdraw(self, amount):
        if self.can_pay(amount):
            self.balance -= amount
            return True
        self.refused += 1
        return False

    def transfer(self, other, amount):
        if self.withdraw(amount):
            other.deposit(amount)


accounts = [Account(), Account(), Account()]
for a in accounts:
    a.deposit(1000)
seed = 7
for i in range(1, SIZE + 1):
    seed = (seed * 75 + 74) % 65537
    source = accounts[seed % 3]
    target = accounts[i % 3]
    source.transfer(target, seed % 500)
print(*[n for a in accounts for n in (a.balance, a.deposits, a.refused)])
