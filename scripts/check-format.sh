#!/usr/bin/env bash
# Checks the look of the lines this branch changes (`git clang-format --diff` against the merge
# base with main), never the whole tree: lines already on main are not checked again.
# VARNOK_FORMAT_BASE names another base; without any base there is nothing to compare and the
# check is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "format check: not a git checkout, skipped"
  exit 0
fi
if ! command -v git-clang-format >/dev/null 2>&1; then
  echo "format check: git-clang-format is missing (Debian package clang-format)" >&2
  exit 1
fi
base_ref=${VARNOK_FORMAT_BASE:-}
if [ -z "$base_ref" ]; then
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base_ref=$ref
      break
    fi
  done
fi
if [ -z "$base_ref" ]; then
  echo "format check: no main branch to compare with, skipped"
  exit 0
fi
if ! base=$(git merge-base HEAD "$base_ref" 2>/dev/null); then
  echo "format check: no merge base with $base_ref (shallow clone?), skipped"
  exit 0
fi
# git clang-format compares the working tree with the base; third-party files keep their own look.
# It exits 0 whether or not it finds a difference, so its output tells.
if ! out=$(git clang-format --diff "$base" -- ':(exclude)third_party' 2>&1); then
  echo "$out" >&2
  echo "format check: git clang-format failed" >&2
  exit 1
fi
if ! grep -q '^diff --git' <<<"$out"; then
  echo "format check: lines changed since $(git rev-parse --short "$base") are formatted"
  exit 0
fi
echo "$out"
echo "format check: the lines above differ from .clang-format; run: git clang-format -f $base" >&2
exit 1
