#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets.

  fuzz/make_seeds.py [OUT_DIR]      (default: fuzz/corpus)

module_call/: calls from the module's test tables, in the byte layout that
fuzz_module_call.cpp decodes. npy_reader/: small .npy files of every dtype
the reader accepts, both orders, format 2.0, and a few it refuses.
image_reader/: tiny PNGs of every colour type and bit depth the reader
expands (palette, low-bit gray, transparency, Adam7 interlace) and tiny
JPEGs (gray, colour, progressive).
"""
import io
import math
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

DOUBLE, SINGLE, INT8, UINT8, INT16, UINT16, INT32, UINT32, LOGICAL, INT64, UINT64, CHAR = range(12)
MEDIUM = {20: 0xE0, 64: 0xE5, 100: 0xE7, 129: 0xEA, 257: 0xED, 1000: 0xEE, 4099: 0xEF}
HUGE = {1 << 16: 0xF0, 1 << 20: 0xF1, 1 << 31: 0xF2, 1 << 32: 0xF3, 1 << 40: 0xF5, 1 << 56: 0xF8}

SPARSE, COMPLEX, ABOVE16, OWN_LENGTHS = 1, 2, 4, 8
DIM_SPECIAL = {0.0: 0x80, 0.5: 0x82, 1.5: 0x83, 3.0: 0x86, -1.0: 0x87, "nan": 0x88}
INDEX_SPECIAL = {0.0: 0xC0, -1.0: 0xC4, "nan": 0xC6, "inf": 0xC8, "L+1": 0xCA, "L+0.5": 0xCB}
INDEX_RAW = 0xC0 + 25
WEIGHT_SPECIAL = {"nan": 0xC0, "inf": 0xC2, "-inf": 0xC3, "max": 0xC4, 1e300: 0xC6, 1e20: 0xCD}


def header(cls, lengths, flags=0):
    out = bytes([flags, cls, len(lengths)])
    for length in lengths:
        if length < 18:
            out += bytes([length])
        else:
            out += bytes([MEDIUM.get(length) or HUGE[length]])
    return out


def count(lengths):
    return math.prod(lengths) if lengths else 1


def dim_values(values):
    out = b""
    for v in values:
        if v == 1.0:
            out += b"\x00"
        elif v == 2.0:
            out += b"\x01"
        else:
            out += bytes([DIM_SPECIAL[v]])
    return out


def samples(values):
    """Image samples of 0..223: one byte each."""
    values = list(values)
    assert all(0 <= v < 0xE0 for v in values)
    return bytes(values)


def raw_samples(fmt, values):
    return b"".join(b"\xff" + struct.pack("<" + fmt, v) for v in values)


def weight_values(values):
    out = b""
    for v in values:
        if v in WEIGHT_SPECIAL:
            out += bytes([WEIGHT_SPECIAL[v], 0])
        else:
            b = int(v * 32)
            assert b / 32 == v and -128 <= b < 128, v
            out += bytes([0, b & 0xFF])
    return out


def index_values(values):
    out = b""
    for v in values:
        if v in INDEX_SPECIAL:
            out += bytes([INDEX_SPECIAL[v], 0])
        elif isinstance(v, float) and v == int(v) and v > 255:
            out += bytes([INDEX_RAW, 0]) + struct.pack("<d", v)
        else:
            assert isinstance(v, int) and 1 <= v <= 256, v
            out += bytes([0, v - 1])
    return out


def call(image, weights, indices, dim=(DOUBLE, [], [1.0]), count_byte=0, indices_lengths=None,
         indices_class=DOUBLE, indices_flags=0):
    """image: (class, lengths, sample bytes, flags); weights: (lengths, values)."""
    icls, ilen, ibytes, iflags = image
    wlen, wvals = weights
    dcls, dlen, dvals = dim
    out = bytes([count_byte, 0])
    out += header(dcls, dlen) + (dim_values(dvals) if dcls == DOUBLE else b"")
    if not ibytes and icls <= LOGICAL:  # zero samples for the classes whose contents are decoded
        ibytes = bytes(count(ilen) * (2 if iflags & COMPLEX else 1))
    out += header(icls, ilen, iflags) + ibytes
    out += header(DOUBLE, wlen) + weight_values(wvals)
    if indices_lengths is None:
        out += bytes([indices_flags, indices_class, 0])
    else:
        out += header(indices_class, indices_lengths, indices_flags | OWN_LENGTHS)
    out += index_values(indices)
    return out


def module_seeds():
    w22 = ([2, 2], [0.5, 0.5, 0.25, 0.75])
    idx = [1, 2, 2, 3]
    seeds = {
        "worked_first_dim_double": call((DOUBLE, [3, 2], samples(range(1, 7)), 0), w22, idx),
        "worked_first_dim_uint8": call((UINT8, [3, 2], samples(range(1, 7)), 0), w22, idx),
        "worked_second_dim_double": call((DOUBLE, [2, 3], samples(range(1, 7)), 0), w22, idx,
                                         dim=(DOUBLE, [], [2.0])),
        "int16_3d_second_dim_block_edges": call(
            (INT16, [7, 11, 3], samples([(7 * k) % 200 for k in range(231)]), 0),
            ([4, 9], [1.0, -0.5, 0.75, -0.25] * 9), [1 + (k % 11) for k in range(36)],
            dim=(DOUBLE, [], [2.0])),
        "uint8_257x5_rows_to_100": call(
            (UINT8, [257, 5], samples([(k * 37) % 211 for k in range(257 * 5)]), 0),
            ([4, 100], [0.5, 0.25, 0.25, -0.125] * 100), [1 + (k * 13) % 256 for k in range(400)]),
        "int16_129x20_columns_to_100": call(
            (INT16, [129, 20], samples([(k * 7) % 199 for k in range(129 * 20)]), 0),
            ([3, 100], [1.0, -0.5, 0.5] * 100), [1 + (k * 5) % 20 for k in range(300)],
            dim=(DOUBLE, [], [2.0])),
        "single_complex_first_dim": call(
            (SINGLE, [9, 10, 2], samples(list(range(180))) + samples(list(range(180, 0, -1))), COMPLEX),
            ([3, 11], [0.5, 0.25, 0.25] * 11), [1 + (k % 9) for k in range(33)]),
        "float_specials": call(
            (SINGLE, [4, 1], raw_samples("f", [float("nan"), float("inf"), -0.0, 3.0e38]), 0),
            ([2, 2], ["nan", 1.0, 1e20, "inf"]), [1, 2, 3, 4]),
        "double_weights_huge": call(
            (DOUBLE, [3, 3], samples(range(9)), 0), ([2, 3], ["max", "max", 1e300, -1.0, "-inf", 0.5]),
            [1, 1, 2, 3, 3, 2], dim=(DOUBLE, [], [1.5])),
        "logical_to_uint8": call((LOGICAL, [2, 2], bytes([1, 0, 1, 1]), 0), ([2, 1], [3.96875, 0.5]),
                                 [1, 2]),
        "int32_stored_id_above_16": call((INT32, [3, 2], samples(range(1, 7)), ABOVE16),
                                         ([2, 2], [1.0, 1.0, 1.0, 1.0]), [1, 2, 3, 1]),
        "uint16_dim_nan": call((UINT16, [2, 2], samples([1, 2, 3, 4]), 0), ([1, 1], [1.0]), [2],
                               dim=(DOUBLE, [], ["nan"])),
        "no_taps": call((INT32, [2, 3], samples(range(1, 7)), 0), ([0, 4], []), [],
                        dim=(DOUBLE, [], [2.0])),
        "empty_image": call((DOUBLE, [0, 3], b"", 0), ([0, 2], []), [], dim=(DOUBLE, [], [2.0])),
        "huge_empty_image_huge_index": call((UINT8, [1 << 40, 0], b"", 0), ([1, 2], [1.0, 1.0]),
                                            [float(1 << 40), 1]),
        "empty_output_huge_columns": call((UINT16, [0, 1 << 56], b"", 0), ([0, 1 << 56], []), [],
                                          dim=(DOUBLE, [], [2.0])),
        "index_nan": call((DOUBLE, [4, 3], b"", 0), w22, ["nan", 1, 1, 1]),
        "index_last_beyond": call((DOUBLE, [4, 3], b"", 0), w22, [1, 1, 1, "L+1"]),
        "index_zero_second_dim": call((INT8, [4, 3], b"", 0), w22, [0.0, 1, 1, 1],
                                      dim=(DOUBLE, [], [2.0])),
        "int64_image": call((INT64, [4, 3], b"", 0), w22, idx),
        "char_image": call((CHAR, [4, 3], b"", 0), w22, idx),
        "sparse_image": call((DOUBLE, [4, 3], b"", SPARSE), w22, idx),
        "image_4d": call((DOUBLE, [4, 3, 2, 2], b"", 0), w22, idx),
        "indices_3d": call((DOUBLE, [4, 3], b"", 0), w22, [1] * 8, indices_lengths=[2, 2, 2]),
        "weights_indices_transposed": call((DOUBLE, [4, 3], b"", 0), ([4, 5], [0.25] * 20), [1] * 20,
                                           indices_lengths=[5, 4]),
        "single_indices": call((DOUBLE, [4, 3], b"", 0), w22, [], indices_class=SINGLE),
        "int32_dim": call((DOUBLE, [4, 3], b"", 0), w22, idx, dim=(INT32, [], [])),
        "three_inputs": call((DOUBLE, [4, 3], b"", 0), w22, idx, count_byte=0xF3),
    }
    return seeds


def npy_seeds():
    rng = np.random.default_rng(5)
    arrays = {
        "f8_2x3": np.arange(6, dtype="<f8").reshape(2, 3),
        "f8_fortran_3x2x2": np.asfortranarray(np.arange(12, dtype="<f8").reshape(3, 2, 2)),
        "f4_specials": np.array([np.nan, np.inf, -0.0, 1e-45], dtype="<f4"),
        "i1": np.array([-128, 0, 127], dtype="i1"),
        "u1_3x1x1": np.arange(3, dtype="u1").reshape(3, 1, 1),
        "i2": np.array([[-1, 2], [3, -4]], dtype="<i2"),
        "u2": np.array([65535, 1], dtype="<u2"),
        "i4": rng.integers(-1000, 1000, size=(2, 2), dtype="<i4"),
        "u4": np.array([1, 2, 3], dtype="<u4"),
        "i8": np.array([-(2 ** 63)], dtype="<i8"),
        "u8": np.array([2 ** 64 - 1], dtype="<u8"),
        "bool": np.array([[True, False], [False, True]]),
        "c16": np.array([1 + 2j, -3.5j], dtype="<c16"),
        "c8": np.array([[1 + 1j]], dtype="<c8"),
        "complex_int16": np.array([(1, -2), (3, 4)], dtype=[("real", "<i2"), ("imag", "<i2")]),
        "unicode": np.array(["a", "Z", "é"], dtype="<U1"),
        "scalar_0d": np.array(2.5),
        "empty_0x3": np.zeros((0, 3)),
    }
    seeds = {}
    for name, array in arrays.items():
        buffer = io.BytesIO()
        np.save(buffer, array)
        seeds[name] = buffer.getvalue()
    buffer = io.BytesIO()
    np.lib.format.write_array(buffer, np.arange(4.0), version=(2, 0))
    seeds["format_2_0"] = buffer.getvalue()
    buffer = io.BytesIO()
    np.save(buffer, np.array([1.0], dtype=">f8"))
    seeds["big_endian"] = buffer.getvalue()
    seeds["truncated"] = seeds["f8_2x3"][:-5]
    seeds["header_claims_huge"] = npy_file("{'descr': '<f8', 'fortran_order': False, "
                                           "'shape': (1099511627776, 3), }", bytes(48))
    seeds["header_empty_huge"] = npy_file("{'descr': '<u1', 'fortran_order': True, "
                                          "'shape': (0, 18446744073709551615), }", b"")
    return seeds


def npy_file(header_text, data):
    """A format 1.0 file with the given header dict and data bytes."""
    text = header_text.encode("latin1")
    pad = (-(10 + len(text) + 1)) % 64
    text += b" " * pad + b"\n"
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(text)) + text + data


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_rows(rows, depth):
    """Rows of sample values (channels interleaved), packed MSB first."""
    out = b""
    for row in rows:
        if depth == 16:
            packed = b"".join(struct.pack(">H", v) for v in row)
        elif depth == 8:
            packed = bytes(row)
        else:
            bits = "".join(format(v, "0%db" % depth) for v in row)
            bits += "0" * (-len(bits) % 8)
            packed = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
        out += b"\x00" + packed
    return out


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_file(width, height, depth, color, pixels, extra=(), interlace=False):
    """pixels[y][x] is a tuple of samples; one IDAT, no filtering."""
    if interlace:
        rows = []
        for x0, y0, dx, dy in ADAM7:
            if x0 >= width or y0 >= height:
                continue
            rows += [[v for x in range(x0, width, dx) for v in pixels[y][x]] for y in range(y0, height, dy)]
    else:
        rows = [[v for p in row for v in p] for row in pixels]
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, 1 if interlace else 0)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
    for kind, data in extra:
        out += png_chunk(kind, data)
    out += png_chunk(b"IDAT", zlib.compress(png_rows(rows, depth), 9))
    return out + png_chunk(b"IEND", b"")


def image_seeds():
    def grid(w, h, f):
        return [[f(x, y) for x in range(w)] for y in range(h)]

    palette = (b"PLTE", bytes(range(0, 240, 20)))  # four entries
    seeds = {
        "gray8": png_file(5, 4, 8, 0, grid(5, 4, lambda x, y: (x * 50 + y,))),
        "gray16": png_file(3, 3, 16, 0, grid(3, 3, lambda x, y: (x * 20000 + y * 7 + 1,))),
        "gray1": png_file(11, 2, 1, 0, grid(11, 2, lambda x, y: ((x + y) % 2,))),
        "gray4_trns": png_file(4, 2, 4, 0, grid(4, 2, lambda x, y: (x * 5 + y,)),
                               [(b"tRNS", struct.pack(">H", 5))]),
        "gray_alpha8": png_file(3, 2, 8, 4, grid(3, 2, lambda x, y: (x * 90, 255 - y * 100))),
        "gray_alpha16": png_file(2, 2, 16, 4, grid(2, 2, lambda x, y: (x * 40000 + 3, y * 65535))),
        "rgb8": png_file(4, 3, 8, 2, grid(4, 3, lambda x, y: (x * 60, y * 80, 200))),
        "rgb16": png_file(2, 3, 16, 2, grid(2, 3, lambda x, y: (x * 65535, y * 300 + 1, 0x0102))),
        "rgba8": png_file(3, 3, 8, 6, grid(3, 3, lambda x, y: (x * 100, y * 100, 7, 128 + x))),
        "rgba16": png_file(2, 2, 16, 6, grid(2, 2, lambda x, y: (x, y, 0xFEFF, 0x8000))),
        "palette8": png_file(4, 2, 8, 3, grid(4, 2, lambda x, y: ((x + y) % 4,)), [palette]),
        "palette2_trns": png_file(5, 2, 2, 3, grid(5, 2, lambda x, y: ((x + 2 * y) % 4,)),
                                  [palette, (b"tRNS", bytes([0, 128]))]),
        "rgb8_interlaced": png_file(9, 9, 8, 2, grid(9, 9, lambda x, y: (x * 25, y * 25, x ^ y)),
                                    interlace=True),
        "gray16_interlaced": png_file(5, 6, 16, 0, grid(5, 6, lambda x, y: (x * 9000 + y,)),
                                      interlace=True),
        "png_declares_huge": png_file(40000, 40000, 8, 0, [[(0,)]])[:-12],
    }
    rng = np.random.default_rng(7)
    gradient = np.add.outer(np.arange(16) * 12, np.arange(16) * 3).astype(np.uint8)
    rgb = np.stack([gradient, gradient.T, rng.integers(0, 255, (16, 16), dtype=np.uint8)], axis=2)
    jpegs = {
        "jpeg_gray": (Image.fromarray(gradient, "L"), {}),
        "jpeg_rgb": (Image.fromarray(rgb, "RGB"), {}),
        "jpeg_rgb_progressive": (Image.fromarray(rgb, "RGB"), {"progressive": True}),
        "jpeg_gray_progressive": (Image.fromarray(gradient[:9, :13], "L"), {"progressive": True}),
    }
    for name, (image, options) in jpegs.items():
        buffer = io.BytesIO()
        image.save(buffer, "JPEG", quality=50, **options)
        seeds[name] = buffer.getvalue()
    seeds["jpeg_truncated"] = seeds["jpeg_rgb"][:len(seeds["jpeg_rgb"]) * 3 // 4]
    for name, data in seeds.items():
        assert len(data) < 2048, (name, len(data))
    return seeds


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    write(os.path.join(out, "module_call"), module_seeds())
    write(os.path.join(out, "npy_reader"), npy_seeds())
    write(os.path.join(out, "image_reader"), image_seeds())


if __name__ == "__main__":
    main()
