#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Exit 0 when a simulated station's pcapng capture shows a program that
linked: it asked the model (0x37), the station answered with its 0x37 frame,
and the program acknowledged that answer (0xB1). Each packet starts with a
direction byte: 0x00 program -> station, 0x01 station -> program, 0x02 event.

Usage: capture-linked.py CAPTURE.pcapng
"""
import struct
import sys

MODEL_REQUEST = bytes.fromhex("0237303130CA03")
HOST_ACK = bytes.fromhex("02B13031304403")


def streams(data):
    """The bytes the program sent and the bytes the station sent, in order."""
    sent, answered = bytearray(), bytearray()
    pos, endian = 0, "<"
    while pos + 12 <= len(data):
        block_type = struct.unpack_from(endian + "I", data, pos)[0]
        if block_type == 0x0A0D0D0A:  # section header: its byte order
            endian = "<" if data[pos + 8:pos + 12] == b"\x4d\x3c\x2b\x1a" else ">"
        length = struct.unpack_from(endian + "I", data, pos + 4)[0]
        if length < 12 or pos + length > len(data):
            break  # a block still being written
        if block_type == 6 and length >= 32:
            captured = struct.unpack_from(endian + "I", data, pos + 20)[0]
            packet = data[pos + 28:pos + 28 + captured]
            if packet[:1] == b"\x00":
                sent += packet[1:]
            elif packet[:1] == b"\x01":
                answered += packet[1:]
        pos += length
    return bytes(sent), bytes(answered)


def main():
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
    except OSError:
        return 1
    sent, answered = streams(data)
    asked = sent.find(MODEL_REQUEST)
    if asked < 0 or b"\x02\x37" not in answered:
        return 1
    return 0 if sent.find(HOST_ACK, asked + len(MODEL_REQUEST)) >= 0 else 1


if __name__ == "__main__":
    sys.exit(main())
