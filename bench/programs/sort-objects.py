import functools


class Person:
    def __init__(self, name, age, score):
        self.name = name
        self.age = age
        self.score = score


people = []
seed = 3
for i in range(1, SIZE + 1):
    seed = (seed * 75 + 74) % 65537
    people.append(Person("p%d" % i, seed % 90, seed % 1000))


def higher_score(a, b):
    return -1 if a.score > b.score else 1


def younger(a, b):
    if a.age == b.age:
        return -1 if a.name < b.name else 1
    return -1 if a.age < b.age else 1


by_score = sorted(people, key=functools.cmp_to_key(higher_score))
by_age = sorted(people, key=functools.cmp_to_key(younger))
print(by_score[0].score, by_score[-1].score, by_age[0].name, by_age[-1].age)
