# Pixels of an 8-bit RGB PNG, for the tests that check saved screens:
#   png_pixel.py FILE X Y           the RRGGBB of pixel (X, Y)
#   png_pixel.py FILE --find RRGGBB  "X,Y" of every pixel of that colour, in order
import struct, sys, zlib

data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', data[pos + 8:pos + 18])
        assert (depth, colour) == (8, 2), 'not 8-bit RGB'
    if kind == b'IDAT':
        idat += data[pos + 8:pos + 8 + n]
    pos += n + 12
raw, stride, prev, found = zlib.decompress(idat), width * 3, bytearray(width * 3), []
find = bytes.fromhex(sys.argv[3]) if sys.argv[2] == '--find' else None
last = height - 1 if find else int(sys.argv[3])
for row in range(last + 1):
    kind, line = raw[row * (stride + 1)], bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
    for i in range(stride):
        a, b = line[i - 3] if i >= 3 else 0, prev[i]
        c = prev[i - 3] if i >= 3 else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2,
                a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c]
        line[i] = (line[i] + pred[kind]) & 0xff
    if find:
        found += ['%d,%d' % (x, row) for x in range(width) if line[x * 3:x * 3 + 3] == find]
    prev = line
if find:
    print(' '.join(found))
else:
    x = int(sys.argv[2])
    print(prev[x * 3:x * 3 + 3].hex())
