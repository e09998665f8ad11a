#!/usr/bin/env python3
"""Cuts the Material Symbols font down to the ligature glyphs of the given icon names.

usage: cut-icon-font.py SOURCE.woff2 TARGET.woff2 NAME...
Exits with status 1, naming them, when the font has no glyph for some names.
"""
import sys

from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont


def ligature_table(font):
    """Maps a tuple of component glyph names to its ligature glyph."""
    table = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 7:
                sub = sub.ExtSubTable
            if sub.LookupType != 4:
                continue
            for first, ligatures in sub.ligatures.items():
                for lig in ligatures:
                    table.setdefault((first, *lig.Component), lig.LigGlyph)
    return table


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, target, names = argv[1], argv[2], sorted(set(argv[3:]))
    font = TTFont(source)
    cmap = font.getBestCmap()
    ligatures = ligature_table(font)
    glyphs, missing = [], []
    for name in names:
        seq = tuple(cmap.get(ord(c)) for c in name)
        glyph = None if None in seq else ligatures.get(seq)
        if glyph is None:
            missing.append(name)
        else:
            glyphs.append(glyph)
    if missing:
        print("icon font has no glyph for: " + ", ".join(missing), file=sys.stderr)
        return 1

    options = Options()
    options.layout_features = ["*"]
    options.layout_closure = False
    options.flavor = "woff2"
    options.name_IDs = ["*"]
    subsetter = Subsetter(options)
    subsetter.populate(glyphs=glyphs, unicodes={ord(c) for n in names for c in n})
    subsetter.subset(font)
    font.flavor = "woff2"
    font.save(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
