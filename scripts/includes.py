"""Reads a source file's includes as the compiler does, for the layout checks.

A quoted include is looked up beside the including file first and then in
src/ (the include path every target gets); an angled one in src/ only. So
`#include "../search/search.h"` in src/ui/window/ names src/ui/search/search.h
exactly as `#include "ui/search/search.h"` does, and no check can be passed
by spelling an include another way. Includes that resolve to no file under
src/ (system and library headers, the generated version.h) name no module.
"""
import os
import pathlib
import re

DIRECTIVE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SUFFIXES = {".h", ".cpp"}


def sources(folder: pathlib.Path) -> list:
    """Every module file under folder, in a stable order."""
    return sorted(p for p in folder.rglob("*") if p.suffix in SUFFIXES and p.is_file())


def resolve(path: pathlib.Path, kind: str, name: str, src: pathlib.Path):
    """The included file as a path relative to src ("ui/search/search.h"), or None."""
    candidates = [path.parent / name] if kind == '"' else []
    candidates.append(src / name)
    for candidate in candidates:
        normal = pathlib.Path(os.path.normpath(candidate))
        if normal.is_file():
            try:
                return normal.relative_to(src).as_posix()
            except ValueError:
                return None  # outside src/: not a module of ours
    return None


def includes(path: pathlib.Path, src: pathlib.Path):
    """(line number, line, included file relative to src or None) for each include."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        m = DIRECTIVE.match(line)
        if m:
            yield number, line, resolve(path, m.group(1), m.group(2), src)


def module_of(rel: str) -> str:
    """The module a file belongs to: its path under src/ without the suffix."""
    return rel.rsplit(".", 1)[0]


def folder_of(rel: str) -> str:
    """The folder a file sits in, relative to src ("ui/window", "text")."""
    return rel.rsplit("/", 1)[0] if "/" in rel else ""
