"""Checks for tools/include_graph.py: a circle between modules fails the run."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
SCRIPT = os.path.join(ROOT, "tools", "include_graph.py")


def run_on(files):
    with tempfile.TemporaryDirectory() as src:
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        return subprocess.run([sys.executable, SCRIPT, src], capture_output=True, text=True)


class IncludeGraphTest(unittest.TestCase):
    def test_a_circle_through_a_source_file_fails(self):
        # top.cpp -> mid.h, mid.cpp -> low.h, low.cpp -> top.h: only the .cpp
        # files close it, and mid stands in a subsystem folder of its own.
        result = run_on({
            "top.h": "", "top.cpp": '#include "top.h"\n#include "mid.h"\n',
            "net/mid.h": "", "net/mid.cpp": '#include "mid.h"\n#include "low.h"\n',
            "low.h": "#include <vector>\n", "low.cpp": '#include "low.h"\n#include "top.h"\n',
            "leaf.h": "", "leaf.cpp": '#include "leaf.h"\n#include "top.h"\n',
        })
        self.assertEqual(result.returncode, 1)
        self.assertIn("include circle: low mid top", result.stderr)
        self.assertIn("leaf: top", result.stdout)

    def test_layers_pass(self):
        result = run_on({
            "top.h": '#include "mid.h"\n', "top_internal.h": '#include "top.h"\n',
            "top.cpp": '#include "top.h"\n#include "top_internal.h"\n#include "low.h"\n',
            "mid.h": "", "mid.cpp": '#include "mid.h"\n#include "low.h"\n#include <raylib.h>\n',
            "low.h": "", "low.cpp": '#include "low.h"\n#include "lodepng.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("top: low mid", result.stdout)


if __name__ == "__main__":
    unittest.main()
