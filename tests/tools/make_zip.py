#!/usr/bin/python3
"""Writes a zip archive for tests: make_zip.py ARCHIVE ENTRY...

ENTRY is "name=contents" for a file, "name->target" for a symbolic link, "name/" for
a folder, or "many:N" for N small files (enough of them forces the zip64 end records).
Names are stored exactly as given, ".." and leading "/" included."""
import stat
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for spec in sys.argv[2:]:
        if spec.startswith("many:"):
            for i in range(int(spec[5:])):
                archive.writestr(zipfile.ZipInfo(f"many/{i}.txt"), "x")
        elif "->" in spec:
            name, target = spec.split("->", 1)
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            archive.writestr(info, target)
        elif spec.endswith("/"):
            archive.writestr(zipfile.ZipInfo(spec), "")
        else:
            name, contents = spec.split("=", 1)
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            archive.writestr(info, contents)
