# the scene of draw.vnt drawn with Pillow's ImageDraw (aliased) and saved as PNG
import sys
try:
    from PIL import Image, ImageDraw
except ImportError:
    # Debian's python3-pil, when the python3 on the path is not the system's own
    sys.path.append('/usr/lib/python3/dist-packages')
    from PIL import Image, ImageDraw

seed = 12345
def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
def colour():
    return (rand(256), rand(256), rand(256))

img = Image.new('RGB', (1024, 768))
d = ImageDraw.Draw(img)
for k in range(1, 3001):
    x = rand(1024); y = rand(768)
    pen = colour()
    kind = k % 5
    if kind == 0:
        w = 1 + rand(3)
        x2 = x + rand(201) - 100; y2 = y + rand(201) - 100
        d.line([(x, y), (x2, y2)], fill=pen, width=w)
    elif kind == 1:
        fill = colour()
        d.rectangle([x, y, x + rand(60), y + rand(60)], fill=fill, outline=pen)
    elif kind == 2:
        r = 1 + rand(30)
        fill = colour()
        d.ellipse([x - r, y - r, x + r, y + r], fill=fill, outline=pen)
    elif kind == 3:
        fill = colour()
        pts = []
        for _ in range(5):
            px = x + rand(81) - 40
            pts.append((px, y + rand(81) - 40))
        d.polygon(pts, fill=fill, outline=pen)
    else:
        d.text((x, y), "VANTO 42", fill=pen)
img.save('/tmp/vanto-bench-draw-py.png')
print('shapes 3000 seed %d size 1024x768' % seed)
