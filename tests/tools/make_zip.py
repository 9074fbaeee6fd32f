#!/usr/bin/python3
"""Writes a zip archive for tests: make_zip.py ARCHIVE ENTRY...

ENTRY is "name=contents" for a file, "name->target" for a symbolic link, "name/" for
a folder, "name*N" for a file of N zero bytes, "many:N" for N small files (enough
of them forces the zip64 end records), or "same:N:name" for N files all called
name, holding "1", "2"... in turn. A file or link entry may start with "@S " to
record system S as the one that made it (3, Unix, by default; 19 is macOS, 0 MS-DOS);
the Unix file type and mode are written in the external attributes either way.
Names are stored exactly as given, ".." and leading "/" included. A file entry
"dos:name=contents" stores the name's bytes as they are without the UTF-8 flag,
as DOS-era tools and zip on macOS do; other names that are not ASCII carry the
flag. "lock:name=contents" adds a file encrypted with a password (by Info-ZIP's
zip, after all other entries; the name may not hold a folder)."""
import os
import stat
import subprocess
import sys
import tempfile
import warnings
import zipfile

UTF8_FLAG = 0x800


class RawName(zipfile.ZipInfo):
    """An entry whose name is written as the given bytes, without the UTF-8 flag."""

    def __init__(self, raw):
        super().__init__(raw.decode("cp437"))
        self.raw = raw

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~UTF8_FLAG


def add_locked(archive, entries):
    """Appends each (name, contents) encrypted with the password "secret"."""
    with tempfile.TemporaryDirectory() as folder:
        for name, contents in entries:
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(contents)
            subprocess.run(["zip", "-q", "-j", "-P", "secret", archive, path], check=True)


def maker(spec):
    """The system an entry names with a leading "@S ", and the rest of it."""
    if not spec.startswith("@"):
        return 3, spec
    system, rest = spec[1:].split(" ", 1)
    return int(system), rest


# Repeated names are what some of the archives are for.
warnings.filterwarnings("ignore", "Duplicate name")
locked = []
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for spec in sys.argv[2:]:
        system, spec = maker(spec)
        if spec.startswith("lock:"):
            locked.append(spec[5:].split("=", 1))
        elif spec.startswith("many:"):
            for i in range(int(spec[5:])):
                entry = zipfile.ZipInfo(f"many/{i}.txt")
                entry.external_attr = (stat.S_IFREG | 0o644) << 16
                archive.writestr(entry, "x")
        elif spec.startswith("same:"):
            count, name = spec[5:].split(":", 1)
            for i in range(int(count)):
                entry = zipfile.ZipInfo(name)
                entry.external_attr = (stat.S_IFREG | 0o644) << 16
                archive.writestr(entry, str(i + 1))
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
            entry = RawName(os.fsencode(name[4:])) if name.startswith("dos:") else zipfile.ZipInfo(name)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = system
            entry.external_attr = kind << 16
            archive.writestr(entry, contents)
add_locked(sys.argv[1], locked)
