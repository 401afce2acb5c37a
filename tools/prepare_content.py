#!/usr/bin/env python3
"""Fills the local content server's folder with the generated assets that are
not checked in: world models, loading-screen pictures and music tracks.

A folder made by a Python generator holds a hidden stamp with the hash of the
script that made it, so a changed generator replaces what an older one left
behind; the loading-screen pictures are made only when their folder is empty.

    prepare_content.py [--content-dir DIR] [--loading-screens-tool PATH]
"""
import argparse
import fcntl
import hashlib
import os
import subprocess
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(TOOLS)
STAMP = ".generator.sha256"  # hidden: the content server neither lists nor serves it


def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_stamp(folder):
    try:
        with open(os.path.join(folder, STAMP)) as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


def run_script_if_changed(script, folder):
    """Runs `script FOLDER` unless the folder's stamp names this very script."""
    digest = file_hash(script)
    if read_stamp(folder) == digest:
        return
    os.makedirs(folder, exist_ok=True)
    subprocess.run([sys.executable, script, folder], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, STAMP), "w") as f:
        f.write(digest + "\n")


def run_tool_if_empty(tool, folder):
    if os.path.isdir(folder) and os.listdir(folder):
        return
    os.makedirs(folder, exist_ok=True)
    subprocess.run([tool, folder], check=True, stdout=subprocess.DEVNULL)


def generate(content_dir, loading_screens_tool):
    run_script_if_changed(os.path.join(TOOLS, "gen_models.py"), os.path.join(content_dir, "world"))
    run_tool_if_empty(loading_screens_tool, os.path.join(content_dir, "loading_screens"))
    music = os.path.join(TOOLS, "gen_music.py")
    if os.path.exists(music):
        run_script_if_changed(music, os.path.join(content_dir, "music"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--content-dir", default=os.path.join(REPO, "devserver", "content"))
    parser.add_argument("--loading-screens-tool", default=os.path.join(REPO, "build", "gen_loading_screens"))
    args = parser.parse_args()
    os.makedirs(args.content_dir, exist_ok=True)
    # Runs side by side (tests) wait for each other instead of writing the same files.
    with open(os.path.join(args.content_dir, ".generate.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        generate(args.content_dir, args.loading_screens_tool)


if __name__ == "__main__":
    main()
