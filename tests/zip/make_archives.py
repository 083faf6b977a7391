"""Writes the test archives the zip layer must read or refuse.

usage: make_archives.py <folder>
Every archive is built with Python's zipfile; the hostile ones get their
names, attributes or sizes set or patched by hand.
"""
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]


def plain(name, entries, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(f"{out}/{name}", "w", compression) as z:
        for entry, data in entries:
            z.writestr(entry, data)


def patch(name, old, new):
    path = f"{out}/{name}"
    data = open(path, "rb").read()
    assert data.count(old) >= 1, (name, old)
    open(path, "wb").write(data.replace(old, new))


def set_sizes(name, declared):
    """Sets the uncompressed size of the first entry in both headers."""
    path = f"{out}/{name}"
    data = bytearray(open(path, "rb").read())
    local = data.find(b"PK\x03\x04")
    struct.pack_into("<I", data, local + 22, declared)
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, declared)
    open(path, "wb").write(bytes(data))


# Names that reach outside the target folder, or are not plain names.
plain("traversal.zip", [("ok.txt", b"ok"), ("../x.txt", b"boese")])
plain("traversal_deep.zip", [("a/../../x.txt", b"boese")])
plain("traversal_backslash.zip", [("..\\x.txt", b"boese")])
plain("traversal_mixed.zip", [("ok/..\\..\\x.txt", b"boese")])
plain("absolute.zip", [("/tmp/qx_absolut.txt", b"boese")])
plain("drive.zip", [("C:\\x.txt", b"boese")])
plain("drive_relative.zip", [("C:x.txt", b"boese")])
plain("control.zip", [("a\x01b.txt", b"boese")])
plain("twins.zip", [("Schueler.dbf", b"eins"), ("SCHUELER.DBF", b"zwei")])

# A link entry (Unix attributes say symbolic link).
with zipfile.ZipFile(f"{out}/link.zip", "w") as z:
    z.writestr("ok.txt", b"ok")
    info = zipfile.ZipInfo("link")
    info.create_system = 3
    info.external_attr = (0o120777 << 16)
    z.writestr(info, "/etc/passwd")

# A declared size past the cap (3 GiB for a 5-byte entry).
plain("declared_huge.zip", [("gross.txt", b"hallo")], zipfile.ZIP_STORED)
set_sizes("declared_huge.zip", 3 * 1024 * 1024 * 1024)

# A size that lies: 100 bytes declared as 10.
plain("size_lies.zip", [("luege.txt", b"L" * 100)])
set_sizes("size_lies.zip", 10)

# A damaged entry: one byte of stored data changed, CRC no longer fits.
plain("crc.zip", [("Schueler.dbf", b"ABCDEFGHIJ" * 10)], zipfile.ZIP_STORED)
patch("crc.zip", b"ABCDEFGHIJABCDEFGHIJ", b"ABCDEFGHIJABCDEFGHIX")

# Accepted: backslash separators, folder entries, a CP437 name.
with zipfile.ZipFile(f"{out}/backslash.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Daten\\", b"")
    z.writestr("Daten\\Schueler.dbf", b"schueler")
plain("cp437.zip", [("GrXn.txt", b"gruen")])
patch("cp437.zip", b"GrXn.txt", b"Gr\x81n.txt")
plain("utf8.zip", [("Übersicht.txt", b"uebersicht")])
