"""Checks for scripts/bootstrap.sh: it names no host, and it takes the Debian
archive from the machine's own apt sources."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
SCRIPT = os.path.join(ROOT, "scripts", "bootstrap.sh")

MIRROR_SOURCES = """Types: deb
# a comment
URIs: http://mirror.example:3142/debian-security
Suites: bookworm-security
Components: main

Types: deb-src deb
Enabled: no
URIs: http://disabled.example/debian

Types: deb
URIs: http://mirror.example:3142/debian http://second.example/debian
Suites: bookworm bookworm-updates
Components: main
"""


def archive_of(sources=None, sources_list=None):
    with tempfile.TemporaryDirectory() as folder:
        parts = os.path.join(folder, "sources.list.d")
        os.mkdir(parts)
        if sources is not None:
            with open(os.path.join(parts, "debian.sources"), "w") as f:
                f.write(sources)
        listing = os.path.join(folder, "sources.list")
        if sources_list is not None:
            with open(listing, "w") as f:
                f.write(sources_list)
        run = subprocess.run(["bash", "-c", f'source "{SCRIPT}"; debian_archive "$1" "$2"', "-", parts, listing],
                             capture_output=True, text=True, check=True)
        return run.stdout.strip()


class Bootstrap(unittest.TestCase):

    def test_the_script_names_no_host(self):
        with open(SCRIPT) as f:
            self.assertNotIn("://", f.read())

    def test_the_archive_comes_from_the_machines_apt_sources(self):
        cases = [
            ("deb822, past security and disabled stanzas", MIRROR_SOURCES, None, "http://mirror.example:3142/debian"),
            ("sources.list with options", None,
             "# deb http://commented.example/debian bookworm main\n"
             "deb [arch=amd64 signed-by=/k.gpg] http://security.example/debian-security bookworm-security main\n"
             "deb [ arch=amd64 ] http://proxy.example/debian bookworm main\n",
             "http://proxy.example/debian"),
            ("deb822 wins over sources.list", MIRROR_SOURCES, "deb http://other.example/debian bookworm main\n",
             "http://mirror.example:3142/debian"),
            ("nothing configured", None, None, ""),
            ("only a source-code stanza", "Types: deb-src\nURIs: http://src.example/debian\n", None, ""),
        ]
        for what, sources, sources_list, expected in cases:
            with self.subTest(what):
                self.assertEqual(archive_of(sources, sources_list), expected)


if __name__ == "__main__":
    unittest.main()
