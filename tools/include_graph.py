#!/usr/bin/env python3
"""Lists the include graph of the modules in src/ (and its subsystem folders)
and fails on a circle.

A module is a .cpp with its .h (and its _internal.h, the part kept for its
own source and the tests); module A depends on module B when one of A's files
includes one of B's. Prints one line per module with what it includes, then
every circle found; exits 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)


def module_of(stem):
    return stem[:-len("_internal")] if stem.endswith("_internal") else stem


def module_graph(src):
    graph = {}
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            add_file(graph, folder, name)
    # Only edges between modules of src/ (third-party headers are no modules).
    for deps in graph.values():
        deps.intersection_update(graph)
    return graph


def add_file(graph, folder, name):
    """Adds what one file includes to its module's edges (modules include
    each other by bare name, whatever folder they stand in)."""
    stem, ext = os.path.splitext(name)
    if ext not in (".cpp", ".h"):
        return
    stem = module_of(stem)
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        text = f.read()
    included = (module_of(os.path.basename(d)) for d in INCLUDE.findall(text))
    graph.setdefault(stem, set()).update(d for d in included if d != stem)


def circles(graph):
    """One circle (as a path) for every strongly connected group of modules."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for dep in sorted(graph[node]):
            if dep not in index:
                visit(dep)
                low[node] = min(low[node], low[dep])
            elif dep in on_stack:
                low[node] = min(low[node], index[dep])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    graph = module_graph(src)
    for module in sorted(graph):
        print(f"{module}: {' '.join(sorted(graph[module]))}")
    groups = circles(graph)
    for group in groups:
        print(f"include circle: {' '.join(group)}", file=sys.stderr)
    return 1 if groups else 0


if __name__ == "__main__":
    sys.exit(main())
