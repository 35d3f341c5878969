#!/usr/bin/env python3
"""Copies a UTF-8 text file as code page 932 with CR LF line ends.

Usage: to_cp932.py INPUT OUTPUT
"""
import sys

with open(sys.argv[1], encoding="utf-8") as source:
    text = source.read()
with open(sys.argv[2], "wb") as target:
    target.write(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp932"))
