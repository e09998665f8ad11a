#!/usr/bin/env python3
"""Cuts a colour emoji font (Noto Color Emoji) down to the given characters.

usage: cut-emoji-font.py SOURCE.ttf TARGET.woff2 TEXT...
Exits with status 1, naming them, when the font has no glyph for some characters.
"""
import sys

from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    wanted = sorted({ord(c) for text in argv[3:] for c in text if c not in "\ufe0f\u200d"})
    font = TTFont(source)
    cmap = font.getBestCmap()
    missing = [chr(c) for c in wanted if c not in cmap]
    if missing:
        print("emoji font has no glyph for: " + " ".join(missing), file=sys.stderr)
        return 1
    options = Options()
    options.flavor = "woff2"
    options.name_IDs = ["*"]
    subsetter = Subsetter(options)
    subsetter.populate(unicodes=wanted)
    subsetter.subset(font)
    font.flavor = "woff2"
    font.save(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
