"""Checks for tools/gen_models.py: well-formed, self-contained, stable .glb files."""

import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
SCRIPT = os.path.join(ROOT, "tools", "gen_models.py")
FILES = ("terrain.glb", "models/remy_full.glb", "models/kachujin_full.glb")

COMPONENT_SIZES = {5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4}
COMPONENT_FORMATS = {5120: "b", 5121: "B", 5122: "h", 5123: "H", 5125: "I", 5126: "f"}
TYPE_COUNTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}


def generate(out_dir):
    return subprocess.run([sys.executable, SCRIPT, out_dir],
                          capture_output=True, text=True, check=True).stdout


def parse_glb(data):
    """Returns (document, bin_chunk), raising ValueError on a malformed layout."""
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    if magic != b"glTF" or version != 2 or length != len(data):
        raise ValueError("bad header %r %d %d (file %d)" % (magic, version, length, len(data)))
    chunks, pos = [], 12
    while pos < len(data):
        size, kind = struct.unpack_from("<I4s", data, pos)
        if size % 4 or pos + 8 + size > len(data):
            raise ValueError("bad %r chunk length %d" % (kind, size))
        chunks.append((kind, data[pos + 8:pos + 8 + size]))
        pos += 8 + size
    if [kind for kind, _ in chunks] != [b"JSON", b"BIN\0"]:
        raise ValueError("chunks %r" % [kind for kind, _ in chunks])
    return json.loads(chunks[0][1].decode("utf-8")), chunks[1][1]


def read_accessor(document, blob, index):
    """The accessor's elements as tuples."""
    accessor = document["accessors"][index]
    view = document["bufferViews"][accessor["bufferView"]]
    width = TYPE_COUNTS[accessor["type"]]
    element = COMPONENT_SIZES[accessor["componentType"]] * width
    stride = view.get("byteStride", element)
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    fmt = "<%d%s" % (width, COMPONENT_FORMATS[accessor["componentType"]])
    return [struct.unpack_from(fmt, blob, start + i * stride) for i in range(accessor["count"])]


class GenModelsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dirs = [os.path.join(cls.tmp.name, run) for run in ("a", "b")]
        cls.stdout = [generate(d) for d in cls.dirs]
        cls.raw = {}
        for name in FILES:
            with open(os.path.join(cls.dirs[0], name), "rb") as f:
                cls.raw[name] = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_glb_container_is_self_contained_and_in_bounds(self):
        for name, data in self.raw.items():
            with self.subTest(name):
                document, blob = parse_glb(data)
                self.assertEqual(document["asset"]["version"], "2.0")
                self.assertEqual(len(document["buffers"]), 1)
                buffer = document["buffers"][0]
                self.assertNotIn("uri", buffer)
                self.assertLessEqual(buffer["byteLength"], len(blob))
                self.assertLess(len(blob) - buffer["byteLength"], 4)
                for i, view in enumerate(document["bufferViews"]):
                    end = view.get("byteOffset", 0) + view["byteLength"]
                    self.assertLessEqual(end, buffer["byteLength"], "bufferView %d" % i)
                for i, accessor in enumerate(document["accessors"]):
                    view = document["bufferViews"][accessor["bufferView"]]
                    element = (COMPONENT_SIZES[accessor["componentType"]]
                               * TYPE_COUNTS[accessor["type"]])
                    stride = view.get("byteStride", element)
                    need = (accessor.get("byteOffset", 0)
                            + (accessor["count"] - 1) * stride + element)
                    self.assertLessEqual(need, view["byteLength"], "accessor %d" % i)
                scene = document["scenes"][document.get("scene", 0)]
                self.assertTrue(scene["nodes"])
                meshes = {document["nodes"][n]["mesh"] for n in scene["nodes"]}
                self.assertEqual(meshes, set(range(len(document["meshes"]))),
                                 "every mesh is placed by a node of the scene")

    def test_primitives_fit_short_indices_with_colours_and_unit_normals(self):
        for name, data in self.raw.items():
            document, blob = parse_glb(data)
            for m, mesh in enumerate(document["meshes"]):
                for primitive in mesh["primitives"]:
                    with self.subTest(name, mesh=m):
                        attributes = primitive["attributes"]
                        self.assertTrue({"POSITION", "NORMAL", "COLOR_0"} <= set(attributes))
                        count = document["accessors"][attributes["POSITION"]]["count"]
                        self.assertLessEqual(count, 65535)
                        for key in ("NORMAL", "COLOR_0"):
                            self.assertEqual(document["accessors"][attributes[key]]["count"],
                                             count, key)
                        indices = document["accessors"][primitive["indices"]]
                        self.assertEqual(indices["componentType"], 5123)
                        self.assertEqual(indices["count"] % 3, 0)
                        self.assertLess(max(read_accessor(document, blob, primitive["indices"]))[0],
                                        count)
                        for n in read_accessor(document, blob, attributes["NORMAL"]):
                            self.assertAlmostEqual(math.sqrt(sum(c * c for c in n)), 1.0, places=4)
                        pbr = document["materials"][primitive["material"]]["pbrMetallicRoughness"]
                        self.assertEqual(pbr["baseColorFactor"], [1.0, 1.0, 1.0, 1.0])
                        self.assertEqual(pbr["metallicFactor"], 0.0)

    def test_position_bounds_match_the_data(self):
        for name, data in self.raw.items():
            document, blob = parse_glb(data)
            for mesh in document["meshes"]:
                for primitive in mesh["primitives"]:
                    index = primitive["attributes"]["POSITION"]
                    accessor = document["accessors"][index]
                    points = read_accessor(document, blob, index)
                    with self.subTest(name, mesh=mesh.get("name")):
                        self.assertEqual(accessor["min"], [min(p[i] for p in points) for i in range(3)])
                        self.assertEqual(accessor["max"], [max(p[i] for p in points) for i in range(3)])

    def test_every_run_writes_the_same_bytes(self):
        for name in FILES:
            with open(os.path.join(self.dirs[1], name), "rb") as f:
                self.assertEqual(f.read(), self.raw[name], name)
            self.assertIn(name, self.stdout[0])

    def test_rerun_leaves_identical_files_alone(self):
        path = os.path.join(self.dirs[1], FILES[0])
        os.utime(path, (1000000000, 1000000000))
        self.assertEqual(generate(self.dirs[1]), "")
        self.assertEqual(os.stat(path).st_mtime, 1000000000)


sys.path.insert(0, os.path.join(ROOT, "tools"))
import gen_models  # noqa: E402


def faces_kept(boxes):
    """Faces a figure of these (lo, hi) boxes keeps (two triangles each)."""
    figure = gen_models.Figure("probe")
    for lo, hi in boxes:
        figure.box((200, 200, 200), lo, hi)
    document, _ = parse_glb(figure.encode())
    [primitive] = document["meshes"][0]["primitives"]
    return document["accessors"][primitive["indices"]]["count"] // 6


class BuriedFacesTest(unittest.TestCase):
    """A face wholly inside another block, with solid in front of it, is left
    out; every face that some view could show stays."""

    def test_faces_kept(self):
        big = ((0, 0, 0), (1, 1, 1))
        cases = [
            ("one box", [big], 6),
            ("a box wholly inside another", [big, ((0.2, 0.2, 0.2), (0.8, 0.8, 0.8))], 6),
            ("two boxes face to face", [big, ((1, 0, 0), (2, 1, 1))], 10),
            ("a plate on a face: its back goes, the face under it stays", [big, ((0.3, 0.3, 1), (0.7, 0.7, 1.1))], 11),
            ("a box flush with a face from inside keeps the flush face", [big, ((0.25, 0.25, 0.5), (0.75, 0.75, 1))], 7),
            ("boxes that only overlap keep everything", [big, ((0.5, 0.5, 0.5), (1.5, 1.5, 1.5))], 12),
        ]
        for name, boxes, kept in cases:
            with self.subTest(name):
                self.assertEqual(faces_kept(boxes), kept)


if __name__ == "__main__":
    unittest.main()
