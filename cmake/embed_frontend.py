#!/usr/bin/env python3
"""Compresses every file of the front end's build output into a C++ table of Brotli streams."""
import base64
import hashlib
import os
import subprocess
import sys


def fnv1a(text: bytes) -> int:
    h = 2166136261
    for b in text:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def main() -> None:
    dist, out = sys.argv[1], sys.argv[2]
    files = []
    for root, _, names in os.walk(dist):
        for name in sorted(names):
            full = os.path.join(root, name)
            served = "/" + os.path.relpath(full, dist).replace(os.sep, "/")
            files.append((served, full))
    files.sort()
    lines = ['#include "shell/embedded_assets.h"', "", "namespace pindle {", "", "namespace {", ""]
    entries, script_hashes = [], []
    for i, (served, full) in enumerate(files):
        plain = open(full, "rb").read()
        packed = subprocess.run(["brotli", "-c", "-q", "11", "-w", "22", full],
                                check=True, capture_output=True).stdout
        body = ",".join(str(b) for b in packed)
        lines.append(f"const uint8_t k{i}[] = {{{body}}};")
        path = served.encode()
        entries.append(f'    {{"{served}", k{i}, {fnv1a(path)}u}},')
        if served.startswith("/assets/") and served.endswith(".js"):
            digest = base64.b64encode(hashlib.sha256(plain).digest()).decode()
            script_hashes.append(f"    {{\"'sha256-{digest}'\", ScriptHash::Kind::script}},")
    lines += ["", "const EmbeddedFile kFiles[] = {", *entries, "};",
              "const ScriptHash kScriptHashes[] = {", *script_hashes, "};", "", "}  // namespace", "",
              "const EmbeddedFileTable& embedded_assets() {",
              "    static const EmbeddedFileTable table{kFiles, kScriptHashes};",
              "    return table;", "}", "", "}  // namespace pindle", ""]
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
