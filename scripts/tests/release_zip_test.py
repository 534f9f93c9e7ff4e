#!/usr/bin/env python3
"""Checks KELDOR.Wheel.zip as scripts/release.sh makes it from build/plugin: exactly the files
a player copies into the game folder, a plug-in and a checker that run on a player's machine
(no MinGW runtime DLLs), the shipped settings file, sample labels files whose every key the
plug-in knows, an art README that matches the weapons
and the size limit the art loader accepts, and player notes that name only real INI keys.

Usage: release_zip_test.py   (after scripts/build-plugin.sh)
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_asi  # noqa: E402

EXPECTED = {
    "KELDOR.Wheel.asi",
    "KELDOR.Wheel.ini",
    "KELDOR.Wheel.Art/",
    "KELDOR.Wheel.Art/README.txt",
    "KELDOR.Wheel.Check.exe",
    "KELDOR.Wheel.txt",
    "KELDOR.Wheel.LICENSE.txt",
    "KELDOR.Wheel.Labels.ru.ini",
    "KELDOR.Wheel.Labels.pl.ini",
    "KELDOR.Wheel.Labels.pt-BR.ini",
}
# The sample labels files: language code -> characters only that language's words use, so a
# sample in the wrong language or a mangled encoding shows.
LABEL_SAMPLES = {"ru": "ЖЫЁ", "pl": "ĄĘŁŚŻąęłśż", "pt-BR": "ÇÃÕÊçãõêí"}
# What a console program may import on a player's machine: Windows itself and its C runtime.
CHECKER_IMPORTS = ("kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
                   "api-ms-win-crt-*.dll")

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def catalogue_names():
    """Weapon ids with a name, from the weapon catalogue the art loader walks."""
    source = read("weapons/weapon_catalogue.h")
    body = source[source.index("return WeaponCatalogue{{"):source.index("}};")]
    names = re.findall(r'\{(nullptr|"[^"]*"),', body)
    return {i: n.strip('"') for i, n in enumerate(names) if n != "nullptr"}


def max_picture_side():
    match = re.search(r"kMaxPictureSide = (\d+);", read("graphics/weapon_art.h"))
    return int(match.group(1))


def ini_keys(text):
    keys, section = set(), None
    for line in text.splitlines():
        line = line.split(";", 1)[0].strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line and section:
            keys.add((section, line.split("=", 1)[0].strip()))
    return keys


def label_keys():
    """(section, key) pairs the plug-in's labels reader knows, from its tables."""
    source = read("weapons/labels.cpp")
    categories = re.search(r"kCategoryKeys\[\] = \{(.*?)\};", source, re.S).group(1)
    keys = {("Categories", k) for k in re.findall(r'"(\w+)"', categories)}
    keys |= set(re.findall(r'\{Label::\w+, "(\w+)", "(\w+)",', source))
    keys |= {("Weapons", str(i)) for i in catalogue_names()}
    return keys


def check_labels_sample(code, data):
    name = "KELDOR.Wheel.Labels.%s.ini" % code
    expect(data.startswith(b"\xef\xbb\xbf"), "%s does not start with the UTF-8 byte-order mark" % name)
    try:
        text = data[3:].decode("utf-8")
    except UnicodeDecodeError as error:
        failures.append("%s is not UTF-8: %s" % (name, error))
        return
    given = {}
    section = None
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            section = line[1:-1]
            continue
        key, _, value = line.partition("=")
        given[(section, key.strip())] = value.strip()
    known = label_keys()
    unknown = sorted(set(given) - known)
    expect(not unknown, "%s has keys the plug-in does not know: %s" % (name, unknown))
    # Every category and every weapon has its word; a word fits the plug-in's storage.
    needed = {k for k in known if k[0] in ("Categories", "Weapons")}
    expect(needed <= set(given), "%s lacks %s" % (name, sorted(needed - set(given))))
    room = int(re.search(r"kLabelBytes = (\d+);", read("weapons/labels.h")).group(1)) - 1
    long_words = [k for k, v in given.items() if not v or len(v.encode("utf-8")) > room]
    expect(not long_words, "%s has empty or over-long words: %s" % (name, long_words))
    letters = LABEL_SAMPLES[code]
    expect(any(c in text for c in letters), "%s uses none of %s" % (name, letters))
    # Words a language shares with English ("RIFLES" in Brazil) are fine; most are its own.
    english = {"MELEE", "PISTOLS", "SMGs", "SHOTGUNS", "ASSAULT RIFLES", "RIFLES",
               "HEAVY WEAPONS", "EXPLOSIVES", "TOOLS"}
    same = [v for k, v in given.items() if k[0] == "Categories" and v in english]
    expect(len(same) <= 2, "%s leaves categories in English: %s" % (name, same))


def main():
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "KELDOR.Wheel.zip")
        subprocess.run(["bash", os.path.join(ROOT, "scripts/release.sh"), out], check=True,
                       stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(out) as archive:
            names = set(archive.namelist())
            expect(names == EXPECTED, "zip holds %s, expected %s" % (sorted(names), sorted(EXPECTED)))
            files = {n: archive.read(n) for n in names if not n.endswith("/")}
        for name, data in files.items():
            with open(os.path.join(scratch, os.path.basename(name)), "wb") as f:
                f.write(data)

        # The plug-in: the product's own checks.
        try:
            check_asi.check(os.path.join(scratch, "KELDOR.Wheel.asi"))
        except (check_asi.Invalid, OSError) as error:
            failures.append("KELDOR.Wheel.asi: %s" % error)

        # The checker: a 32-bit console program that needs no MinGW runtime DLL.
        with open(os.path.join(scratch, "KELDOR.Wheel.Check.exe"), "rb") as f:
            checker = check_asi.Image(f.read())
        expect(checker.machine == check_asi.IMAGE_FILE_MACHINE_I386, "checker is not i386")
        expect(not checker.characteristics & check_asi.IMAGE_FILE_DLL, "checker is a DLL")
        imports = checker.imports()
        expect(imports, "checker imports nothing; its import table was not found")
        import fnmatch
        bad = [n for n in imports
               if not any(fnmatch.fnmatchcase(n.lower(), p) for p in CHECKER_IMPORTS)]
        expect(not bad, "checker needs DLLs a player does not have: %s" % ", ".join(bad))

    expect(files.get("KELDOR.Wheel.ini") == read("KELDOR.Wheel.ini").encode("utf-8"),
           "the zip's KELDOR.Wheel.ini is not the shipped one")

    art = files.get("KELDOR.Wheel.Art/README.txt", b"").decode("utf-8")
    listed = {int(i): n for i, n in re.findall(r"^\s*(\d+)\.png  (.+)$", art, re.M)}
    expect(listed == catalogue_names(),
           "the art README's pictures differ from the weapon catalogue: %s"
           % sorted(set(listed.items()) ^ set(catalogue_names().items())))
    expect("from 1 to %d pixels" % max_picture_side() in art,
           "the art README does not give the loader's size limit %d" % max_picture_side())

    for code in LABEL_SAMPLES:
        data = files.get("KELDOR.Wheel.Labels.%s.ini" % code, b"")
        check_labels_sample(code, data)
        with open(os.path.join(ROOT, "release", "KELDOR.Wheel.Labels.%s.ini" % code), "rb") as f:
            expect(data == f.read(), "the zip's %s sample is not the shipped one" % code)

    licence = files.get("KELDOR.Wheel.LICENSE.txt", b"").decode("utf-8")
    expect(licence.startswith("MIT License") and "Copyright (c) 2026 KELDOR" in licence,
           "the licence is not MIT with KELDOR as holder")

    notes = files.get("KELDOR.Wheel.txt", b"").decode("utf-8")
    keys = ini_keys(read("KELDOR.Wheel.ini"))
    named = re.findall(r"\[(\w+)\] (\w+)=", notes)
    expect(named, "the player notes name no INI key")
    for section, key in named:
        expect((section, key) in keys, "the player notes name [%s] %s, which the INI lacks"
               % (section, key))

    for failure in failures:
        print("release_zip_test: " + failure, file=sys.stderr)
    if not failures:
        print("release_zip_test: %d files, plug-in and checker load-ready, art README, "
              "notes and labels samples match the code" % len(files))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
