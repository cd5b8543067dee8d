#!/usr/bin/env python3
"""Reads JSON lines {"a": [...], "b": [...]} and writes, per line, the opcodes of
difflib.SequenceMatcher(None, a, b) as a JSON list of [tag, i1, i2, j1, j2]."""
import difflib
import json
import sys

for line in sys.stdin:
    pair = json.loads(line)
    ops = difflib.SequenceMatcher(None, pair["a"], pair["b"]).get_opcodes()
    print(json.dumps([list(op) for op in ops]))
