"""The Debian package of the client: what it installs, the desktop entry a
menu shows, its manual page and changelog, and lintian's verdict on it.
Builds the package with CPack from the build folder."""
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
BUILD = os.environ.get("QUILLMERE_BUILD_DIR", os.path.join(ROOT, "build"))
SHADERS = sorted(f for f in os.listdir(os.path.join(ROOT, "shaders")) if f.endswith(".glsl"))
# The AppStream id, which names the desktop entry too.
APP_ID = "invalid.quillmere.client"
TEXTURES = sorted(f for f in os.listdir(os.path.join(ROOT, "textures")) if f.endswith(".png"))


class Package(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                        "-B", cls.tmp.name], check=True, capture_output=True)
        [cls.deb] = [os.path.join(cls.tmp.name, f) for f in os.listdir(cls.tmp.name) if f.endswith(".deb")]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_package_holds_the_client_its_data_the_entry_and_the_icon(self):
        self.assertRegex(os.path.basename(self.deb), r"^quillmere_\d+\.\d+\.\d+_[a-z0-9]+\.deb$")
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, capture_output=True, text=True).stdout
        files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
        expected = {"/usr/games/quillmere", f"/usr/share/applications/{APP_ID}.desktop",
                    f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                    "/usr/share/locale/en/LC_MESSAGES/quillmere.mo",
                    "/usr/share/icons/hicolor/256x256/apps/quillmere.png",
                    "/usr/share/man/man6/quillmere.6.gz",
                    "/usr/share/doc/quillmere/copyright", "/usr/share/doc/quillmere/changelog.gz"}
        expected |= {f"/usr/share/quillmere/shaders/{name}" for name in SHADERS}
        expected |= {f"/usr/share/quillmere/textures/{name}" for name in TEXTURES}
        self.assertEqual(len(SHADERS), 10)
        self.assertEqual(len(TEXTURES), 4)
        self.assertEqual(files, expected)

        fields = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], check=True, capture_output=True,
                                text=True).stdout
        for library in ("libsdl2-2.0-0", "libcurl4", "libgl1"):
            self.assertIn(library, fields)

    def test_the_desktop_entry_is_valid_and_names_a_game(self):
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["dpkg-deb", "-x", self.deb, unpacked], check=True)
            entry = os.path.join(unpacked, "usr", "share", "applications", f"{APP_ID}.desktop")
            check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            with open(entry) as f:
                text = f.read()
            self.assertIn("Categories=Game;", text)
            self.assertIn("Exec=quillmere\n", text)
            with open(os.path.join(unpacked, "usr", "share", "icons", "hicolor", "256x256", "apps",
                                   "quillmere.png"), "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(int.from_bytes(header[16:20], "big"), 256)

    def test_the_appstream_entry_is_valid_beside_the_desktop_entry_it_launches(self):
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["dpkg-deb", "-x", self.deb, unpacked], check=True)
            check = subprocess.run(["appstreamcli", "validate-tree", "--no-net", unpacked], capture_output=True,
                                   text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            with open(os.path.join(unpacked, "usr", "share", "metainfo", f"{APP_ID}.metainfo.xml")) as f:
                entry = f.read()
        self.assertIn(f"<id>{APP_ID}</id>", entry)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', entry)
        version = subprocess.run(["dpkg-deb", "-f", self.deb, "Version"], check=True, capture_output=True,
                                 text=True).stdout.strip()
        self.assertIn(f'<release version="{version}"', entry)

    def test_lintian_reports_no_error_and_no_warning(self):
        command = ["lintian", "--fail-on", "error,warning"]
        if os.geteuid() == 0:
            command.append("--allow-root")
        check = subprocess.run(command + [self.deb], capture_output=True, text=True)
        output = check.stdout + check.stderr
        self.assertEqual([line for line in output.splitlines() if re.match(r"[EW]: ", line)], [], output)
        self.assertEqual(check.returncode, 0, output)

    def test_the_manual_page_renders_and_the_changelog_names_this_version(self):
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["dpkg-deb", "-x", self.deb, unpacked], check=True)
            page = os.path.join(unpacked, "usr", "share", "man", "man6", "quillmere.6.gz")
            # What lintian runs on a page: every groff warning is on standard error.
            check = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                                   capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual((check.returncode, check.stderr), (0, ""))
            shown = subprocess.run(["man", "-l", page], check=True, capture_output=True, text=True,
                                   env=dict(os.environ, MANWIDTH="80")).stdout
            headings = [line for line in shown.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
            self.assertEqual(headings, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
                                        "EXIT STATUS"])
            whatis = subprocess.run(["lexgrog", page], capture_output=True, text=True)
            self.assertEqual(whatis.returncode, 0, whatis.stdout + whatis.stderr)
            self.assertIn(": \"quillmere - ", whatis.stdout)

            with gzip.open(os.path.join(unpacked, "usr", "share", "doc", "quillmere", "changelog.gz"), "rt") as f:
                first = f.readline()
        version = subprocess.run(["dpkg-deb", "-f", self.deb, "Version"], check=True, capture_output=True,
                                 text=True).stdout.strip()
        self.assertEqual(first.split()[:2], ["quillmere", f"({version})"],
                         "packaging/changelog needs an entry for the package's version")


if __name__ == "__main__":
    unittest.main()
