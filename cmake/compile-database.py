#!/usr/bin/env python3
"""Lists every source in the build's compile database.

A unity build compiles sources in batches, and CMake's compile database then
names only the batch files: tools reading it (clang-tidy, language servers)
would see none of the sources. This replaces each batch entry by one entry per
source it includes, with the batch's command, less the warning switch that only
batches need. Run after CMake has written the database; rewrites it only when
something changes.
    compile-database.py BUILD_FOLDER
"""
import json
import os
import re
import sys

BATCH = re.compile(r"/Unity/unity_\d+_(cxx|c)\.(cxx|c)$")
INCLUDE = re.compile(r'^#include "(.+)"$', re.M)
BATCH_ONLY = " -Wno-subobject-linkage"


def expand(entry):
    match = BATCH.search(entry["file"])
    if not match:
        return [entry]
    with open(entry["file"], encoding="utf-8") as batch:
        sources = INCLUDE.findall(batch.read())
    command = entry["command"].replace(BATCH_ONLY, "")
    target_folder = entry["file"][: match.start()]  # .../CMakeFiles/NAME.dir
    out = []
    for source in sources:
        name = os.path.basename(source)
        obj = os.path.relpath(os.path.join(target_folder, name + ".o"), entry["directory"])
        line = command.replace(entry["file"], source)
        line = re.sub(r" -o \S+", " -o " + obj, line, count=1)
        out.append({"directory": entry["directory"], "command": line, "file": source})
    return out


def main():
    path = os.path.join(sys.argv[1], "compile_commands.json")
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as f:
        text = f.read()
    entries = [e for entry in json.loads(text) for e in expand(entry)]
    new = json.dumps(entries, indent=2) + "\n"
    if new != text:
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(new)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
