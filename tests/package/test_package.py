"""The Debian package of the client: what it installs and the desktop entry
a menu shows. Builds the package with CPack from the build folder."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
BUILD = os.environ.get("QUILLMERE_BUILD_DIR", os.path.join(ROOT, "build"))
SHADERS = sorted(f for f in os.listdir(os.path.join(ROOT, "shaders")) if f.endswith(".glsl"))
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
        expected = {"/usr/bin/quillmere", "/usr/share/applications/quillmere.desktop",
                    "/usr/share/icons/hicolor/256x256/apps/quillmere.png"}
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
            entry = os.path.join(unpacked, "usr", "share", "applications", "quillmere.desktop")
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


if __name__ == "__main__":
    unittest.main()
