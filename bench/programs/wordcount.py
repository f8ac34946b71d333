# Counting the words of a generated text and printing the most frequent ones.
words = ['the', 'of', 'and', 'to', 'in', 'is', 'that', 'it', 'was', 'for', 'on', 'are',
         'with', 'as', 'his', 'they', 'at', 'be', 'this', 'from', 'have', 'or', 'by', 'one']
x = 7
parts = []
for i in range(400000):
    x = (x * 1103515245 + 12345) % 2147483648
    n = (x // 65536) % 600
    parts.append(words[int(n ** 0.5) % len(words)])
    parts.append('\n' if i % 12 == 11 else ' ')
text = ''.join(parts)

counts = {}
for word in text.split():
    counts[word] = counts.get(word, 0) + 1
top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:5]
print(len(counts), ' '.join('%s=%d' % kv for kv in top))
