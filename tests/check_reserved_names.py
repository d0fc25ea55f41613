#!/usr/bin/env python3
"""Fails when the project's own C++ code uses a name that begins with an underscore and a capital
letter: such names are reserved for the compiler and the system library. Comments and string
literals are not read; system macros (`_SC_*`, `_NET_*`, ...) are allowed.

Usage: check_reserved_names.py <source root>
"""
import os
import re
import sys

from source_check import run, source_files

# Folders that hold no code of ours, or hold samples of faults on purpose.
SKIP = {"third_party", os.path.join("tests", "data")}
SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
# Names of the system and the language that our code may use.
ALLOWED = re.compile(r"_(SC|PC|CS|NET|POSIX|XOPEN|GLIBCXX|LIBCPP)_\w*|_GNU_SOURCE|_DEFAULT_SOURCE"
                     r"|_FILE_OFFSET_BITS|_Pragma|_WIN32|_WIN64|_MSC_VER|_Static_assert")
RESERVED = re.compile(r"(?<![A-Za-z0-9_])_[A-Z]\w*")
# A raw string, an ordinary string or character literal, or a comment.
LEXEME = re.compile(r'R"([^()\\ ]{0,16})\(.*?\)\1"'
                    r'|"(?:\\.|[^"\\\n])*"'
                    r"|'(?:\\.|[^'\\\n])*'"
                    r"|//[^\n]*"
                    r"|/\*.*?\*/", re.S)


def code_only(text):
    """The text with every comment and literal blanked, line breaks kept."""
    return LEXEME.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def skipped(rel):
    if os.sep not in rel and rel.startswith(("build", ".")):
        return True  # build folders and tool caches at the top
    return rel in SKIP


def check(root):
    faults = []
    for path, text in source_files(root, SUFFIXES, skipped):
        for number, line in enumerate(code_only(text).split("\n"), 1):
            for m in RESERVED.finditer(line):
                if ALLOWED.fullmatch(m.group(0)):
                    continue
                rel = os.path.relpath(path, root)
                faults.append(f"{rel}:{number}: reserved name {m.group(0)} (drop the underscore;"
                              " kName for our own constants)")
    return faults


if __name__ == "__main__":
    sys.exit(run(check))
