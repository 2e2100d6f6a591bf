#!/usr/bin/env python3
"""The one-way rules between Trackr's units, checked on the #include "..." lines.

    include_rules.py SOURCE_DIR

Reads every .h and .cc file of the product and of the programs built on it, resolves each
quoted include to the file it names, and prints one line for every include that runs against
the rules: a unit including one above it, main.cc including more than the platform and the run,
callbookd, the callbook protocol or trackr-paths including the core, product code including
test code, or an include that names no file of the tree. Exit status 0 when none does, 1 otherwise.
"""

import os
import re
import sys

# The floors of the program, bottom first: a file may include its own unit and those below.
# The callbook protocol and the base library sit under the platform, since both callbookd and the
# core share them; they need nothing of either.
FLOORS = ["base", "callbook_protocol", "platform", "text", "callbook", "errors", "service", "run",
          "board"]
# trackr-paths' floors, bottom first, on the base library only: the routing-line text, the
# readers and the store, the analysis, the renderers, and its commands with main.cc on top.
PATHS_FLOORS = ["base", "trackr-paths/text", "trackr-paths/store", "trackr-paths/analysis",
                "trackr-paths/render", "trackr-paths"]

# The units off the floors, each with what it may include besides itself.
PRODUCT = set(FLOORS)
PATHS = set(PATHS_FLOORS)
OTHERS = {
    # Only wiring: it builds the real platform and hands it to the run.
    "main": {"base", "platform", "run"},
    # trackr-board's wiring: it builds the real platform and hands it to the wrapper.
    "board-main": {"base", "platform", "board"},
    # The resident service shares only the protocol and the base library with the core.
    "callbookd": {"base", "callbook_protocol"},
    # The programs built for developers may use any of it, the test platform too.
    "bench": PRODUCT | PATHS | {"callbookd", "fakes", "tests"},
    "fuzz": PRODUCT | PATHS | {"callbookd", "fakes", "tests"},
}

# The folders whose files are checked.
CHECKED = ["base", "callbook_protocol", "src", "board", "callbookd", "trackr-paths", "bench", "fuzz"]
# Where a quoted include is looked for after the including file's own folder, as the targets'
# include directories give it.
INCLUDE_ROOTS = ["", "src", "tests"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def UnitOf(path):
    """The unit a file belongs to, from its path relative to the source directory."""
    parts = path.split("/")
    if parts[0] == "src":
        return "main" if len(parts) == 2 else parts[1]
    if parts[0] == "board":
        return "board-main"
    if parts[0] == "trackr-paths":
        return "trackr-paths" if len(parts) == 2 else "/".join(parts[:2])
    if parts[0] == "tests":
        return "fakes" if len(parts) > 2 and parts[1] == "fakes" else "tests"
    return parts[0]


def Resolve(root, including, included):
    """The path, relative to root, of the file an include names, or None."""
    folders = [os.path.dirname(including)] + INCLUDE_ROOTS
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, included))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def MayInclude(unit):
    for floors in (FLOORS, PATHS_FLOORS):
        if unit in floors:
            return set(floors[: floors.index(unit) + 1])
    return OTHERS.get(unit, set()) | {unit}


def Violation(root, including, included):
    """Why the include breaks a rule, or None when it keeps them."""
    target = Resolve(root, including, included)
    if target is None:
        return "names no file of the tree"
    if target.endswith(".cc"):
        return "includes a source file"
    unit, target_unit = UnitOf(including), UnitOf(target)
    allowed = MayInclude(unit)
    if target_unit in allowed:
        return None
    for floors in (FLOORS, PATHS_FLOORS):
        if unit in floors and target_unit in floors:
            return f"{unit} may not include {target_unit}, a floor above it"
    return f"{unit} may include only {', '.join(sorted(allowed))}, not {target_unit}"


def Check(root):
    """The violations in the tree, as printable lines, and the number of files read."""
    lines, files = [], 0
    for top in CHECKED:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                files += 1
                with open(os.path.join(root, path), encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        why = Violation(root, path, match.group(1))
                        if why:
                            lines.append(f'{path}:{number}: #include "{match.group(1)}": {why}')
    return lines, files


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    lines, files = Check(sys.argv[1])
    if files == 0:
        sys.exit(f"include_rules.py: no source files under {sys.argv[1]}")
    for line in lines:
        print(line)
    if lines:
        print(f"{len(lines)} include(s) against the rules in {files} files; see ARCHITECTURE.md")
        return 1
    print(f"{files} files, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
