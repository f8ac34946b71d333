# A recursive-descent evaluator of integer arithmetic over many generated expressions.
import re

seed = 11

def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return (seed // 65536) % n

def gen(depth):
    if depth == 0 or rand(4) == 0:
        return str(rand(20) + 1)
    op = '+-*/'[rand(4)]
    if op == '/':
        text = gen(depth - 1) + '/' + str(rand(9) + 1)
    else:
        text = gen(depth - 1) + op + gen(depth - 1)
    if rand(2) == 0:
        text = '(' + text + ')'
    return text

class Parser:
    def __init__(self, text):
        self.tokens = re.findall(r'\d+|[-+*/()]', text)
        self.pos = 0

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def expr(self):
        value = self.term()
        while self.peek() in ('+', '-'):
            op = self.tokens[self.pos]
            self.pos += 1
            right = self.term()
            value = value + right if op == '+' else value - right
        return value

    def term(self):
        value = self.factor()
        while self.peek() in ('*', '/'):
            op = self.tokens[self.pos]
            self.pos += 1
            right = self.factor()
            value = value * right if op == '*' else int(value / right)
        return value

    def factor(self):
        token = self.tokens[self.pos]
        self.pos += 1
        if token == '(':
            value = self.expr()
            self.pos += 1
            return value
        return int(token)

total = 0
length = 0
for i in range(40000):
    text = gen(3)
    length += len(text)
    total += Parser(text).expr()
print(length, total)
