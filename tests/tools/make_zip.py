#!/usr/bin/python3
"""Writes a zip archive for tests: make_zip.py ARCHIVE ENTRY...

ENTRY is "name=contents" for a file, "name->target" for a symbolic link, "name/" for
a folder, "name*N" for a file of N zero bytes, or "many:N" for N small files (enough
of them forces the zip64 end records). A file or link entry may start with "@S " to
record system S as the one that made it (3, Unix, by default; 19 is macOS, 0 MS-DOS);
the Unix file type and mode are written in the external attributes either way.
Names are stored exactly as given, ".." and leading "/" included."""
import stat
import sys
import zipfile


def maker(spec):
    """The system an entry names with a leading "@S ", and the rest of it."""
    if not spec.startswith("@"):
        return 3, spec
    system, rest = spec[1:].split(" ", 1)
    return int(system), rest


with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for spec in sys.argv[2:]:
        system, spec = maker(spec)
        if spec.startswith("many:"):
            for i in range(int(spec[5:])):
                archive.writestr(zipfile.ZipInfo(f"many/{i}.txt"), "x")
        elif spec.endswith("/"):
            archive.writestr(zipfile.ZipInfo(spec), "")
        else:
            if "->" in spec:
                name, contents = spec.split("->", 1)
                kind = stat.S_IFLNK | 0o777
            elif "=" in spec:
                name, contents = spec.split("=", 1)
                kind = stat.S_IFREG | 0o644
            else:
                name, size = spec.rsplit("*", 1)
                contents, kind = bytes(int(size)), stat.S_IFREG | 0o644
            entry = zipfile.ZipInfo(name)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = system
            entry.external_attr = kind << 16
            archive.writestr(entry, contents)
