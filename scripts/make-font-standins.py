#!/usr/bin/python3
"""Makes the font stand-ins for the simulated game: free DejaVu faces renamed to the
families the plug-in asks DirectWrite for ("Segoe UI" regular and bold, "Bahnschrift").

usage: make-font-standins.py <dejavu folder> <target Fonts folder>
"""
import os
import sys

from fontTools.ttLib import TTFont

# (source file, target file, family, subfamily)
STANDINS = [
    ("DejaVuSans.ttf", "segoeui.ttf", "Segoe UI", "Regular"),
    ("DejaVuSans-Bold.ttf", "segoeuib.ttf", "Segoe UI", "Bold"),
    ("DejaVuSansCondensed.ttf", "bahnschrift.ttf", "Bahnschrift", "Regular"),
]


def rename(font, family, subfamily):
    full = family if subfamily == "Regular" else f"{family} {subfamily}"
    postscript = full.replace(" ", "") if subfamily == "Regular" else f"{family.replace(' ', '')}-{subfamily}"
    names = {1: family, 2: subfamily, 3: f"KELDOR stand-in: {full}", 4: full, 6: postscript,
             16: family, 17: subfamily}
    table = font["name"]
    for record in list(table.names):
        if record.nameID in names:
            table.removeNames(nameID=record.nameID)
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, US English
        table.setName(text, name_id, 1, 0, 0)      # Macintosh, Roman, English


def main():
    source, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    for src, dst, family, subfamily in STANDINS:
        path = os.path.join(target, dst)
        if os.path.exists(path):
            continue
        font = TTFont(os.path.join(source, src))
        rename(font, family, subfamily)
        font.save(path)
        print(f"font stand-in: {dst} = {src} as \"{family}\" {subfamily}")


if __name__ == "__main__":
    main()
