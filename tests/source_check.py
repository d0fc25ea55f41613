"""What the source checks share: the walk over the project's C++ files and the command line."""
import os
import sys


def source_files(base, suffixes, skip_dir=lambda rel: False):
    """(path, text) of every file under `base` ending in one of `suffixes`, in a fixed order.
    `skip_dir` gets a folder's path relative to `base` and tells whether to leave it out."""
    for folder, dirs, files in os.walk(base):
        rel_folder = os.path.relpath(folder, base)
        dirs[:] = sorted(d for d in dirs if not skip_dir(os.path.normpath(os.path.join(rel_folder, d))))
        for name in sorted(files):
            if name.endswith(suffixes):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield path, f.read()


def run(check):
    """Prints what `check(root)` found under the root given on the command line; exit 1 if any."""
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0
