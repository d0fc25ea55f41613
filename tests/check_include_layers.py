#!/usr/bin/env python3
"""Fails when a source file includes from a folder above its own layer.

Usage: check_include_layers.py <source root>
"""
import os
import re
import sys

from source_check import run, source_files

# Each folder and the project folders it may include from (its own included).
LOWER = {
    "core": set(),
    "platform": {"core"},
    "finance_core": {"core"},
    "common": {"core"},
    "dashboard": {"core", "platform", "finance_core", "common"},
    "ui": {"core", "platform", "common"},
    "assistant": {"core", "platform", "finance_core", "common", "dashboard"},
    "assistant_ui": {"core", "platform", "finance_core", "common", "dashboard", "ui", "assistant"},
    "dashboard_ui": {"core", "platform", "finance_core", "common", "dashboard", "ui", "assistant",
                     "assistant_ui"},
    "app": {"core", "platform", "finance_core", "common", "dashboard", "ui", "assistant",
            "assistant_ui", "dashboard_ui"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def check(root):
    faults = []
    for layer, allowed in LOWER.items():
        for path, text in source_files(os.path.join(root, layer), (".h", ".cpp")):
            for number, line in enumerate(text.split("\n"), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if target in LOWER and target != layer and target not in allowed:
                    rel = os.path.relpath(path, root)
                    faults.append(f"{rel}:{number}: {layer}/ may not include {target}/")
    return faults


if __name__ == "__main__":
    sys.exit(run(check))
