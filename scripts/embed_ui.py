#!/usr/bin/env python3
"""Writes every file under the ui folder into one C++ source as byte arrays
with a lookup table sorted by path, so the server carries its front ends."""
import hashlib
import os
import sys

root, out = sys.argv[1], sys.argv[2]
files = []
for base, _dirs, names in os.walk(root):
    for name in names:
        full = os.path.join(base, name)
        rel = os.path.relpath(full, root).replace(os.sep, "/")
        files.append((rel, full))
files.sort()

os.makedirs(os.path.dirname(out), exist_ok=True)
tmp = out + ".tmp"
with open(tmp, "w") as f:
    f.write('#include "internal/http/embedded.hpp"\n\nnamespace web {\nnamespace {\n')
    for i, (_rel, full) in enumerate(files):
        data = open(full, "rb").read()
        f.write("const unsigned char kData%d[] = {" % i)
        f.write(",".join(str(b) for b in data) or "0")
        f.write("};\n")
    f.write("const EmbeddedFile kFiles[] = {\n")
    for i, (rel, full) in enumerate(files):
        data = open(full, "rb").read()
        # A digest of the bytes, so the tag changes exactly when the file does.
        etag = hashlib.sha256(data).hexdigest()[:20]
        modified = int(os.path.getmtime(full))
        f.write('    {"%s", reinterpret_cast<const char*>(kData%d), %d, "\\"%s\\"", %d},\n'
                % (rel, i, len(data), etag, modified))
    f.write("};\n}  // namespace\n\n")
    f.write("std::span<const EmbeddedFile> EmbeddedFiles() { return {kFiles, %d}; }\n" % len(files))
    f.write("}  // namespace web\n")
os.replace(tmp, out)
