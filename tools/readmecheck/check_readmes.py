#!/usr/bin/env python3
"""Every component folder has a README.md of its own that is not empty.

usage: check_readmes.py FOLDERS_FILE SOURCE_DIR

FOLDERS_FILE is the configuration's list of the folders that make a library ("FOLDER TARGET" per
line, FOLDER relative to SOURCE_DIR; tools/readmecheck/CMakeLists.txt writes it). Prints one line
per folder without a README and exits 1 when there is one; exits 2 when the list is missing or
names no folder, so that a broken list cannot pass for a tree without findings.
"""
import os
import sys


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    listing, root = argv[1], argv[2]
    try:
        with open(listing, encoding="utf-8") as f:
            rows = [line.split() for line in f if line.strip()]
    except OSError as e:
        print(f"check_readmes: cannot read the folder list: {e}")
        return 2
    targets = {}
    for row in rows:
        targets.setdefault(row[0], []).append(row[1] if len(row) > 1 else "?")
    if not targets:
        print(f"check_readmes: {listing} names no component folder")
        return 2
    missing = []
    for folder in sorted(targets):
        readme = os.path.join(root, folder, "README.md")
        if not os.path.isfile(readme) or os.path.getsize(readme) == 0:
            missing.append(folder)
            print(f"{folder}: no README.md (a component: {', '.join(sorted(targets[folder]))})")
    print(f"check_readmes: {len(targets)} component folders, {len(missing)} without a README")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
