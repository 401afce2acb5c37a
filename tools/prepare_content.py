#!/usr/bin/env python3
"""Fills the local content server's folder with the generated assets that are
not checked in: world models, loading-screen pictures and music tracks.
Only what is missing is generated.

    prepare_content.py [--content-dir DIR] [--loading-screens-tool PATH]
"""
import argparse
import fcntl
import os
import subprocess
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(TOOLS)


def generate(content_dir, loading_screens_tool):
    steps = [
        (os.path.join(content_dir, "world", "terrain.glb"),
         [sys.executable, os.path.join(TOOLS, "gen_models.py"), os.path.join(content_dir, "world")]),
        (os.path.join(content_dir, "loading_screens"),
         [loading_screens_tool, os.path.join(content_dir, "loading_screens")]),
    ]
    if os.path.exists(os.path.join(TOOLS, "gen_music.py")):
        steps.append((os.path.join(content_dir, "music"),
                      [sys.executable, os.path.join(TOOLS, "gen_music.py"), os.path.join(content_dir, "music")]))
    for marker, command in steps:
        if os.path.exists(marker) and (not os.path.isdir(marker) or os.listdir(marker)):
            continue
        folder = marker if not marker.endswith(".glb") else os.path.dirname(marker)
        os.makedirs(folder, exist_ok=True)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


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
