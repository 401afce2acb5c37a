"""Reads the PNG files the tests look at: 8-bit RGB or RGBA, not interlaced."""
import struct
import zlib


def _paeth(left, up, corner):
    p = left + up - corner
    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
    if pa <= pb and pa <= pc:
        return left
    return up if pb <= pc else corner


def _chunks(data):
    """The file's chunks by kind, the bodies of repeated kinds joined."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, chunks = 8, {}
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0] != zlib.crc32(kind + body):
            raise ValueError(f"bad checksum in {kind}")
        chunks[kind] = chunks.get(kind, b"") + body
        pos += 12 + length
        if kind == b"IEND":
            break
    return chunks


def read_png(path):
    """(width, height, colour type, pixel bytes, top row first) of an 8-bit
    RGB (2) or RGBA (6) PNG without interlacing; raises ValueError on any
    other form, a bad checksum, an unknown filter or a short picture."""
    with open(path, "rb") as f:
        chunks = _chunks(f.read())
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"unexpected PNG form {depth}/{colour}/{interlace}")
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(chunks[b"IDAT"]), width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("short picture")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, corner)) & 255
            elif kind != 0:
                raise ValueError(f"unknown filter type {kind}")
        rows.append(bytes(line))
        previous = line
    return width, height, colour, b"".join(rows)
