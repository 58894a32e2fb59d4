#!/usr/bin/env python3
"""Writes the ISO base media seeds of the metadata fuzzer into corpus/metadata/.

Each seed is made from scratch (no camera file is copied): an "ftyp" box, then the metadata boxes a
reader looks for. cr3-header.bin: a Canon raw header, "moov" holding Canon's "uuid" box with CMT1 (a
TIFF main directory: Make, Model) and CMT2 (a TIFF directory of EXIF tags: focal length, body serial
number, lens model). heif-header.bin: a HEIF "ftyp" and a "meta" box with a handler and an item
information entry of type "Exif", without image data. Run from this folder: python3 make_bmff_seeds.py
"""
import os
import struct


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def tiff(entries):
    """A little-endian TIFF with one directory; entries are (tag, type, value) with ASCII (2) or
    RATIONAL (5) values, stored after the directory."""
    count = len(entries)
    data_offset = 8 + 2 + 12 * count + 4
    directory = struct.pack("<H", count)
    data = b""
    for tag, kind, value in sorted(entries):
        if kind == 2:
            raw = value.encode("ascii") + b"\0"
            n = len(raw)
        else:
            raw = struct.pack("<II", *value)
            n = 1
        if len(raw) <= 4:
            directory += struct.pack("<HHI", tag, kind, n) + raw.ljust(4, b"\0")
        else:
            directory += struct.pack("<HHII", tag, kind, n, data_offset + len(data))
            data += raw + (b"\0" if len(raw) % 2 else b"")
    directory += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8) + directory + data


CANON_UUID = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")


def cr3_header():
    ftyp = box(b"ftyp", b"crx " + struct.pack(">I", 1) + b"crx isom")
    cmt1 = box(b"CMT1", tiff([(0x010F, 2, "Canon"), (0x0110, 2, "Canon EOS Seed")]))
    cmt2 = box(b"CMT2", tiff([(0x920A, 5, (50, 1)), (0xA431, 2, "0123456789"), (0xA434, 2, "RF50mm F1.8 STM")]))
    moov = box(b"moov", box(b"uuid", CANON_UUID + cmt1 + cmt2))
    return ftyp + moov


def heif_header():
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
    hdlr = box(b"hdlr", struct.pack(">I", 0) + struct.pack(">I", 0) + b"pict" + b"\0" * 12 + b"\0")
    infe = box(b"infe", struct.pack(">I", 2 << 24) + struct.pack(">HH", 1, 0) + b"Exif" + b"\0")
    iinf = box(b"iinf", struct.pack(">I", 0) + struct.pack(">H", 1) + infe)
    meta = box(b"meta", struct.pack(">I", 0) + hdlr + iinf)
    return ftyp + meta


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "metadata")
    os.makedirs(out, exist_ok=True)
    for name, data in (("cr3-header.bin", cr3_header()), ("heif-header.bin", heif_header())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
