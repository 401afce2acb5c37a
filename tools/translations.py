#!/usr/bin/env python3
"""The client's translation catalogs (po/).

    translations.py update   po/quillmere.pot from the sources, merged into
                             every po/<lang>.po (new texts come in untranslated)
    translations.py check    fails, naming each text and where it is used,
                             when a catalog lacks a translation of a text the
                             sources use, when a text or translation has a
                             character the interface font does not draw, or
                             when po/quillmere.pot is out of date

The texts are those of tr("..."), N_("...") and the format of
chat_log_notice(tag, now, "...") in src/.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
XGETTEXT_OPTIONS = [
    "--language=C++", "--from-code=UTF-8", "--add-comments=TRANSLATORS", "--package-name=quillmere",
    "--keyword=tr", "--keyword=N_", "--keyword=chat_log_notice:3", "--flag=chat_log_notice:3:c-format",
]


def sources(src):
    found = []
    for folder, _, names in os.walk(src):
        found += [os.path.join(folder, n) for n in names if n.endswith((".cpp", ".h"))]
    return sorted(os.path.relpath(p, os.path.dirname(src)) for p in found)


def extract(src, out):
    """Writes the template of the texts under `src` to `out`."""
    subprocess.run(["xgettext", *XGETTEXT_OPTIONS, "-o", out, *sources(src)], check=True,
                   cwd=os.path.dirname(src))


def unquote(text):
    return bytes(text[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def entries(path):
    """A PO file's entries: (msgid, msgstr, fuzzy, where) for each, without the header."""
    found = []
    entry = {"where": [], "fuzzy": False}
    field = None

    def close():
        if "msgid" in entry and entry["msgid"]:
            found.append((entry["msgid"], entry.get("msgstr", ""), entry["fuzzy"], entry["where"]))

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("#~") or not line:
                continue
            if line.startswith("#:") or line.startswith("#,") or (line.startswith("msgid ") and "msgid" in entry):
                if "msgstr" in entry:
                    close()
                    entry = {"where": [], "fuzzy": False}
            if line.startswith("#:"):
                entry["where"] += line[2:].split()
            elif line.startswith("#,"):
                entry["fuzzy"] = entry["fuzzy"] or "fuzzy" in line
            elif line.startswith("#"):
                continue
            elif re.match(r"^msg(id|str) ", line):
                field, value = line.split(" ", 1)
                entry[field] = unquote(value)
            elif line.startswith('"') and field:
                entry[field] += unquote(line)
    close()
    return found


def catalogs(po_dir):
    return sorted(os.path.join(po_dir, n) for n in os.listdir(po_dir) if n.endswith(".po"))


def undrawn(text):
    """The characters of `text` the interface font has no glyph for: it
    draws printable ASCII and Latin-1's letters and signs (161 to 255)."""
    return sorted({c for c in text if not (" " <= c <= "~" or "\xa1" <= c <= "\xff" or c == "\n")})


def check(src, po_dir):
    """The problems found, one line each."""
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        fresh = os.path.join(scratch, "fresh.pot")
        extract(src, fresh)
        used = entries(fresh)
    template = os.path.join(po_dir, "quillmere.pot")
    if not os.path.exists(template) or {e[0] for e in entries(template)} != {e[0] for e in used}:
        problems.append(f"{os.path.relpath(template, os.path.dirname(po_dir))} is out of date: run make po")
    for msgid, _, _, where in used:
        if undrawn(msgid):
            problems.append(f"{msgid!r}, used at {', '.join(where)}: the font draws no {''.join(undrawn(msgid))!r}")
    for catalog in catalogs(po_dir):
        translated = {msgid: msgstr for msgid, msgstr, fuzzy, _ in entries(catalog) if msgstr and not fuzzy}
        for msgid, msgstr in translated.items():
            if undrawn(msgstr):
                problems.append(f"{os.path.relpath(catalog, os.path.dirname(po_dir))}: the translation of {msgid!r}"
                                f" has {''.join(undrawn(msgstr))!r}, which the font does not draw")
        for msgid, _, _, where in used:
            if msgid not in translated:
                problems.append(f"{os.path.relpath(catalog, os.path.dirname(po_dir))}: no translation of {msgid!r}, used at "
                                + ", ".join(where))
    return problems


def update(src, po_dir):
    template = os.path.join(po_dir, "quillmere.pot")
    extract(src, template)
    for catalog in catalogs(po_dir):
        subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-fuzzy-matching", catalog, template],
                       check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["update", "check"])
    parser.add_argument("--src", default=os.path.join(ROOT, "src"))
    parser.add_argument("--po", default=os.path.join(ROOT, "po"))
    args = parser.parse_args()
    if args.action == "update":
        update(os.path.abspath(args.src), os.path.abspath(args.po))
        return 0
    problems = check(os.path.abspath(args.src), os.path.abspath(args.po))
    for line in problems:
        print(line, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
