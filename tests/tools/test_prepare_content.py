"""Checks for tools/prepare_content.py: the content folder follows the generators."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
PREPARE = os.path.join(ROOT, "tools", "prepare_content.py")
GEN_MODELS = os.path.join(ROOT, "tools", "gen_models.py")
MODEL = os.path.join("world", "models", "remy_full.glb")


def prepare(content_dir):
    subprocess.run([sys.executable, PREPARE, "--content-dir", content_dir,
                    "--loading-screens-tool", shutil.which("true")], check=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class PrepareContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        reference = os.path.join(cls.tmp.name, "reference")
        subprocess.run([sys.executable, GEN_MODELS, reference], check=True, capture_output=True)
        cls.current_model = read(os.path.join(reference, "models", "remy_full.glb"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def content_dir(self, name):
        path = os.path.join(self.tmp.name, name)
        os.makedirs(path)
        return path

    def test_models_left_by_an_older_generator_are_replaced(self):
        cases = {
            "made before stamps were kept": None,
            "stamped by another generator": b"0" * 64 + b"\n",
        }
        for name, stamp in cases.items():
            with self.subTest(name):
                content = self.content_dir(name)
                write(os.path.join(content, "world", "terrain.glb"), b"old terrain")
                write(os.path.join(content, MODEL), b"old warrior")
                if stamp is not None:
                    write(os.path.join(content, "world", ".generator.sha256"), stamp)
                prepare(content)
                self.assertEqual(read(os.path.join(content, MODEL)), self.current_model)
                self.assertNotEqual(read(os.path.join(content, "world", "terrain.glb")), b"old terrain")

    def test_content_from_the_current_generator_is_not_made_again(self):
        content = self.content_dir("current")
        prepare(content)
        self.assertEqual(read(os.path.join(content, MODEL)), self.current_model)
        write(os.path.join(content, MODEL), b"edited by hand")
        prepare(content)
        self.assertEqual(read(os.path.join(content, MODEL)), b"edited by hand")


if __name__ == "__main__":
    unittest.main()
