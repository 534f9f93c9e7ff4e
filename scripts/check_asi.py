#!/usr/bin/env python3
"""Checks a built KELDOR.Wheel.asi: a PE32 DLL for i386 that exports nothing and imports
only the system DLLs the plug-in is allowed to use. Pure Python; exits non-zero with the
reason on the first violation.

Usage: check_asi.py <file.asi>
"""
import fnmatch
import struct
import sys

# kernel32/user32/ole32/dwrite/xinput9_1_0 for the plug-in itself; msvcrt.dll is the C
# runtime MinGW-w64 links against (api-ms-win-crt-* when it is built for the UCRT).
ALLOWED_IMPORTS = (
    "kernel32.dll",
    "user32.dll",
    "ole32.dll",
    "dwrite.dll",
    "xinput9_1_0.dll",
    "msvcrt.dll",
    "api-ms-win-crt-*.dll",
)

IMAGE_FILE_MACHINE_I386 = 0x014C
IMAGE_FILE_DLL = 0x2000
PE32_MAGIC = 0x010B
DIR_EXPORT, DIR_IMPORT, DIR_DELAY_IMPORT = 0, 1, 13


class Invalid(Exception):
    pass


class Image:
    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise Invalid("not an MZ executable")
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if pe + 24 > len(data) or data[pe:pe + 4] != b"PE\0\0":
            raise Invalid("no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        (self.magic,) = struct.unpack_from("<H", data, optional)
        if self.magic != PE32_MAGIC:
            raise Invalid("optional header magic 0x%04X is not PE32 (0x010B)" % self.magic)
        (count,) = struct.unpack_from("<I", data, optional + 92)
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(min(count, 16))]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            (virtual_size, virtual_address, raw_size,
             raw_pointer) = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer,
                                  raw_size))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for virtual_address, size, raw_pointer, raw_size in self.sections:
            if virtual_address <= rva < virtual_address + size:
                if rva - virtual_address >= raw_size:
                    raise Invalid("RVA 0x%X lies outside the file data" % rva)
                return raw_pointer + rva - virtual_address
        raise Invalid("RVA 0x%X lies in no section" % rva)

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def string(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii", "replace")

    def exported_count(self):
        rva, size = self.directory(DIR_EXPORT)
        if rva == 0 or size == 0:
            return 0
        functions = self.u32(rva + 20)
        names = self.u32(rva + 24)
        return max(functions, names)

    def imports(self):
        found = []
        rva, size = self.directory(DIR_IMPORT)
        if rva and size:
            entry = rva
            while True:
                lookup, _, _, name, thunks = struct.unpack_from(
                    "<IIIII", self.data, self.offset(entry))
                if lookup == 0 and name == 0 and thunks == 0:
                    break
                found.append(self.string(name))
                entry += 20
        rva, size = self.directory(DIR_DELAY_IMPORT)
        if rva and size:
            entry = rva
            while True:
                fields = struct.unpack_from("<8I", self.data, self.offset(entry))
                if not any(fields):
                    break
                found.append(self.string(fields[1]) + " (delay-loaded)")
                entry += 32
        return found


def allowed(name):
    lower = name.lower()
    return any(fnmatch.fnmatchcase(lower, pattern) for pattern in ALLOWED_IMPORTS)


def check(path):
    with open(path, "rb") as f:
        image = Image(f.read())
    if image.machine != IMAGE_FILE_MACHINE_I386:
        raise Invalid("machine 0x%04X is not i386 (0x014C)" % image.machine)
    if not image.characteristics & IMAGE_FILE_DLL:
        raise Invalid("not a DLL (characteristics 0x%04X)" % image.characteristics)
    exported = image.exported_count()
    if exported:
        raise Invalid("exports %d symbol(s); the plug-in must export nothing" % exported)
    imports = image.imports()
    if not imports:
        raise Invalid("imports nothing at all; the import table was not found")
    bad = [name for name in imports if not allowed(name)]
    if bad:
        raise Invalid("imports DLLs that are not allowed: " + ", ".join(bad))
    return imports


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        imports = check(argv[1])
    except (OSError, Invalid, struct.error, ValueError) as error:
        print("check_asi: %s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    print("check_asi: %s: PE32 i386 DLL, no exports, imports %s"
          % (argv[1], ", ".join(imports)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
