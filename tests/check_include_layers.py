#!/usr/bin/env python3
"""Fails when a source file includes from a folder above its own layer.

Usage: check_include_layers.py <source root>
"""
import os
import re
import sys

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
        base = os.path.join(root, layer)
        for folder, _dirs, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target in LOWER and target != layer and target not in allowed:
                            rel = os.path.relpath(path, root)
                            faults.append(f"{rel}:{number}: {layer}/ may not include {target}/")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
