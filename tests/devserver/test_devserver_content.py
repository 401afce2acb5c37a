"""The content server of the local servers, driven over real loopback HTTP."""
import hashlib
import http.client
import json
import os
import re
import shutil
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
PROGRAM = os.path.join(ROOT, "devserver", "quillmere_devserver.py")
TIMEOUT = 10.0
STARTUP_TIMEOUT = 30.0
ADMIN_TOKEN = "test-admin-token"
PROGRAMS = ["block", "line", "text", "sky", "ui"]


def client_version_scan(text, key):
    """The client's version lookup in the texture and shader manifests: the
    first quoted key anywhere, then a string "version" before the next '}'."""
    start = text.find(f'"{key}"')
    if start < 0:
        return None
    brace, word = text.find("}", start), text.find('"version"', start)
    if brace < 0 or word < 0 or brace < word:
        return None
    colon = text.find(":", word + len('"version"'))
    if colon < 0:
        return None
    rest = text[colon + 1:].lstrip(" \t\n")
    if not rest.startswith('"'):
        return None
    return rest[1:].split('"', 1)[0]


class ContentServerTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.content = os.path.join(self.tmp.name, "content")
        self.db_path = os.path.join(self.tmp.name, "accounts.sqlite3")
        self.plant_content()
        # Standard output goes to a file: a pipe nobody drains would block the server.
        # Opened for appending: the server shares the file's offset, and the
        # test's seeks to read it must not make a line land over earlier ones.
        self.stdout = open(os.path.join(self.tmp.name, "stdout.txt"), "a+")
        self.proc = None
        self.start_server("--admin-token", ADMIN_TOKEN)

    def tearDown(self):
        self.stop_server()
        self.stdout.close()
        self.tmp.cleanup()

    def start_server(self, *args):
        self.stdout.seek(0)
        self.stdout.truncate()
        env = {name: value for name, value in os.environ.items() if name != "QUILLMERE_ADMIN_TOKEN"}
        self.proc = subprocess.Popen(
            [sys.executable, PROGRAM, "--no-game", "--content-port", "0", "--content-dir", self.content,
             "--db", self.db_path, *args],
            stdout=self.stdout, stderr=subprocess.STDOUT, text=True, env=env)
        try:
            # Beside the end-to-end scenarios' software rendering the machine
            # may take its time to start a Python program.
            listening = self.wait_for_output(r"^\[content\] listening on 127\.0\.0\.1:(\d+)$", STARTUP_TIMEOUT)
        except BaseException:
            # A server left running would hold the test's output open until CTest's time-out.
            self.proc.kill()
            self.proc.wait()
            self.proc = None
            raise
        self.port = int(listening.group(1))
        self.url = f"http://127.0.0.1:{self.port}"

    def stop_server(self):
        if self.proc:
            self.proc.terminate()
            self.assertEqual(self.proc.wait(timeout=TIMEOUT), 0)
            self.proc = None

    def run_subcommand(self, *args):
        env = {name: value for name, value in os.environ.items() if name != "QUILLMERE_ADMIN_TOKEN"}
        return subprocess.run([sys.executable, PROGRAM, *args], capture_output=True, text=True, timeout=TIMEOUT,
                              env=env)

    def plant(self, relative, data):
        path = os.path.join(self.content, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def plant_content(self):
        self.plant("world/terrain.glb", b"glTF terrain")
        self.plant("world/models/remy_full.glb", b"glTF remy")
        self.plant("top.glb", b"beside the world folder")
        with open(os.path.join(self.tmp.name, "secret.glb"), "wb") as f:
            f.write(b"outside the content folder")
        os.symlink(os.path.join(self.tmp.name, "secret.glb"), os.path.join(self.content, "world", "models", "out.glb"))
        # The content folder's own textures; no shaders folder, so the
        # repository's shaders are served.
        self.plant("textures/font.png", b"font v1")
        self.plant("textures/sky.png", b"sky v1")
        self.plant("textures/notes.txt", b"not a texture")
        self.plant("textures/.hidden.png", b"hidden")
        self.plant("loading_screens/intro.jpg", b"jpeg intro")
        self.plant("loading_screens/phase2_night.jpg", b"jpeg night")
        self.plant("loading_screens/con espacio.jpg", b"jpeg space")
        os.makedirs(os.path.join(self.content, "music"))
        with wave.open(os.path.join(self.content, "music", "theme_one.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"\x00\x00" * 4000)
        self.plant("music/readme.txt", b"not a track")
        with open(os.path.join(ROOT, "devserver", "content", "hud", "manifest.json"), "rb") as f:
            self.plant("hud/manifest.json", f.read())

    def wait_for_output(self, pattern, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            match = re.search(pattern, self.output(), re.MULTILINE)
            if match:
                return match
            self.assertIsNone(self.proc.poll(), "the server ended:\n" + self.output())
            time.sleep(0.02)
        self.fail(f"no line '{pattern}' on standard output")

    def output(self):
        self.stdout.seek(0)
        return self.stdout.read()

    def request(self, method, path, body=None, headers=None, source=None):
        """(status, body bytes); the path goes out exactly as given."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT,
                                          source_address=(source, 0) if source else None)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            answer = conn.getresponse()
            return answer.status, answer.read()
        finally:
            conn.close()

    def post_form(self, path, fields):
        status, body = self.request("POST", path, urllib.parse.urlencode(fields),
                                    {"Content-Type": "application/x-www-form-urlencoded"})
        return status, json.loads(body)

    def get_json(self, path):
        status, body = self.request("GET", path)
        self.assertEqual(status, 200, body)
        return json.loads(body), body.decode()

    def admin(self, action, token=ADMIN_TOKEN, body=b"", **params):
        headers = {"X-Admin-Token": token} if token else {}
        return self.request("POST", f"/admin/{action}?{urllib.parse.urlencode(params)}", body, headers)

    def register(self, username, password, **overrides):
        fields = {"username": username, "password": password, "first_name": "Ana", "last_name": "Prueba",
                  "birth_year": "1990", "gender": "F", "tos_accepted": "true"}
        fields.update(overrides)
        return self.post_form("/register", fields)

    def versions(self):
        """Every version the manifests show, keyed by (kind, name)."""
        found = {}
        for t in self.get_json("/textures/manifest.json")[0]["textures"]:
            found[("textures", t["file"])] = t["version"]
        for p in self.get_json("/shaders/manifest.json")[0]["programs"]:
            found[("shaders", p["name"])] = p["version"]
        for s in self.get_json("/api/loading_screens/manifest")[0]["screens"]:
            found[("loading_screens", s["filename"])] = s["version"]
        found[("music", "")] = self.get_json("/music/manifest.json")[0]["version"]
        return found

    # Account service.

    def test_register_login_validate_and_set_class_round_trip(self):
        password = "p&ss=w%rd+ ñ"
        self.assertEqual(self.register("ana", password), (200, {"ok": True}))
        self.assertEqual(self.post_form("/login", {"username": "ana", "password": "p"})[1], {"ok": False},
                         "the password was cut at its '&'")
        status, login = self.post_form("/login", {"username": "ana", "password": password})
        self.assertEqual((status, login["ok"], login["username"]), (200, True, "ana"))
        token = login["token"]
        self.assertGreaterEqual(len(token), 32)

        status, raw = self.request("GET", "/validate-token?" + urllib.parse.urlencode({"token": token}))
        self.assertEqual(status, 200)
        self.assertIn(b'"valid":true', raw, "the client accepts only this exact text")
        self.assertEqual(json.loads(raw), {"ok": True, "valid": True, "username": "ana"})
        self.assertEqual(self.post_form("/set-class", {"username": "ana", "token": token, "class": "Mago"}),
                         (200, {"ok": True}))

        db = sqlite3.connect(self.db_path)
        try:
            salt, digest, n, r, p, class_name = db.execute(
                "SELECT password_salt, password_hash, scrypt_n, scrypt_r, scrypt_p, class FROM accounts"
                " WHERE username = 'ana'").fetchone()
            sessions = [row[0] for row in db.execute("SELECT token_sha256 FROM sessions")]
        finally:
            db.close()
        self.assertEqual(class_name, "Mago")
        self.assertEqual(len(salt), 16)
        self.assertEqual(digest, hashlib.scrypt(password.encode(), salt=salt, n=n, r=r, p=p,
                                                maxmem=256 * r * n, dklen=len(digest)))
        self.assertEqual(sessions, [hashlib.sha256(token.encode()).hexdigest()])
        with open(self.db_path, "rb") as f:
            stored = f.read()
        self.assertNotIn(password.encode(), stored)
        self.assertNotIn(token.encode(), stored)

        log = self.wait_for_output(r"^\[content\] POST /set-class 200$").string
        self.assertIn("[content] GET /validate-token 200", log)
        self.assertNotIn(token, log)
        self.assertNotIn("w%rd", log)

    def test_refused_account_requests(self):
        self.assertEqual(self.register("ana", "first")[1], {"ok": True})
        self.assertEqual(self.register("bob", "second")[1], {"ok": True})
        bob_token = self.post_form("/login", {"username": "bob", "password": "second"})[1]["token"]
        cases = [
            ("duplicate registration", "/register",
             {"username": "ana", "password": "other", "first_name": "A", "last_name": "B", "birth_year": "2000",
              "gender": "M", "tos_accepted": "true"}, 200, {"ok": False, "error": "user exists"}),
            ("wrong password", "/login", {"username": "ana", "password": "First"}, 200, {"ok": False}),
            ("unknown user", "/login", {"username": "nadie", "password": "first"}, 200, {"ok": False}),
            ("someone else's token", "/set-class", {"username": "ana", "token": bob_token, "class": "Mago"},
             403, {"ok": False}),
            ("unknown token", "/set-class", {"username": "ana", "token": "x" * 43, "class": "Mago"}, 403, {"ok": False}),
        ]
        for name, path, fields, status, answer in cases:
            with self.subTest(name):
                self.assertEqual(self.post_form(path, fields), (status, answer))
        self.assertEqual(self.get_json("/validate-token?token=" + "y" * 43)[0], {"ok": False, "valid": False})
        # Ana's account is untouched by all of that.
        ana_token = self.post_form("/login", {"username": "ana", "password": "first"})[1]["token"]
        self.assertEqual(self.get_json("/validate-token?token=" + ana_token)[0]["username"], "ana")
        db = sqlite3.connect(self.db_path)
        try:
            self.assertEqual(db.execute("SELECT class FROM accounts WHERE username = 'ana'").fetchone(), (None,))
        finally:
            db.close()

    def test_bad_forms_get_a_json_400(self):
        good = "username=ana&password=pw&first_name=A&last_name=B&birth_year=1990&gender=F&tos_accepted=true"
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        cases = [
            ("missing field", "POST", "/register", good.replace("&gender=F", ""), form),
            ("terms not accepted", "POST", "/register", good.replace("tos_accepted=true", "tos_accepted=false"), form),
            ("unknown gender", "POST", "/register", good.replace("gender=F", "gender=X"), form),
            ("birth year not digits", "POST", "/register", good.replace("1990", "19a0"), form),
            ("empty user name", "POST", "/register", good.replace("username=ana", "username="), form),
            ("repeated user name", "POST", "/register", good + "&username=bob", form),
            ("not UTF-8", "POST", "/register", good.replace("pw", "%ff%fe"), form),
            ("not a form", "POST", "/register", good, {"Content-Type": "application/json"}),
            ("login without password", "POST", "/login", "username=ana", form),
            ("token check without token", "GET", "/validate-token", None, {}),
        ]
        for name, method, path, body, headers in cases:
            with self.subTest(name):
                status, answer = self.request(method, path, body, headers)
                self.assertEqual(status, 400)
                self.assertFalse(json.loads(answer)["ok"])
        self.assertEqual(self.request("GET", "/no/such/path")[0], 404)
        self.assertEqual(self.request("GET", "/login")[0], 405)
        # None of the refused registrations created the account.
        self.assertEqual(self.register("ana", "pw"), (200, {"ok": True}))

    # Static content.

    def test_world_models_are_served_and_nothing_outside_the_world_folder(self):
        self.assertEqual(self.request("GET", "/world/terrain.glb"), (200, b"glTF terrain"))
        self.assertEqual(self.request("GET", "/world/models/remy_full.glb"), (200, b"glTF remy"))
        self.assertEqual(self.request("GET", "/world/models/kachujin_full.glb")[0], 404)
        self.register("ana", "pw")
        escapes = [
            "/world/../accounts.sqlite3",
            "/world/../top.glb",
            "/world/%2e%2e/top.glb",
            "/world/%2e%2e/accounts.sqlite3",
            "/world/models/%2E%2E/%2e%2e/secret.glb",
            "/world/..%2Fsecret.glb",
            "/world/models/out.glb",              # a symbolic link that points out
            "/world/%2Ftmp%2Fsecret.glb",
            "/api/loading_screens/..%2Fx",
            "/api/loading_screens/..%2F..%2Faccounts.sqlite3",
            "/textures/..%2F..%2Fsecret.glb",
            "/music/%2e%2e",
        ]
        for path in escapes:
            with self.subTest(path):
                status, body = self.request("GET", path)
                self.assertIn(status, (400, 404))
                self.assertNotIn(b"outside", body)
                self.assertNotIn(b"beside", body)
                self.assertNotIn(b"SQLite", body)

    def test_manifests_list_the_content_folder_in_the_documented_shapes(self):
        textures, text = self.get_json("/textures/manifest.json")
        self.assertEqual(textures, {"textures": [{"file": "font.png", "version": "1"},
                                                 {"file": "sky.png", "version": "1"}]})
        self.assertEqual([client_version_scan(text, f) for f in ("font.png", "sky.png")], ["1", "1"])

        shaders, text = self.get_json("/shaders/manifest.json")
        self.assertEqual(sorted(p["name"] for p in shaders["programs"]), sorted(PROGRAMS))
        for p in shaders["programs"]:
            self.assertEqual((p["vertex"], p["fragment"]), (f"{p['name']}_vertex.glsl", f"{p['name']}_fragment.glsl"))
            self.assertEqual(client_version_scan(text, p["name"]), "1")
        with open(os.path.join(ROOT, "shaders", "sky_fragment.glsl"), "rb") as f:
            self.assertEqual(self.request("GET", "/shaders/sky_fragment.glsl"), (200, f.read()))
        self.assertEqual(self.request("GET", "/textures/font.png"), (200, b"font v1"))
        self.assertEqual(self.request("GET", "/textures/notes.txt")[0], 404)
        self.assertEqual(self.request("GET", "/textures/texture.png")[0], 404, "the repository's copy leaked in")

        screens = self.get_json("/api/loading_screens/manifest")[0]["screens"]
        self.assertEqual({s["filename"]: s["phase"] for s in screens},
                         {"con espacio.jpg": 1, "intro.jpg": 1, "phase2_night.jpg": 2})
        for s in screens:
            self.assertEqual(set(s), {"id", "filename", "phase", "md5", "version"})
        self.assertEqual(self.request("GET", "/api/loading_screens/con%20espacio.jpg"), (200, b"jpeg space"))

        music = self.get_json("/music/manifest.json")[0]
        track_path = os.path.join(self.content, "music", "theme_one.wav")
        with open(track_path, "rb") as f:
            track = f.read()
        self.assertEqual(music, {"version": "1", "tracks": [
            {"file": "theme_one.wav", "title": "theme one", "duration_seconds": 0.5, "size": len(track),
             "sha256": hashlib.sha256(track).hexdigest()}]})
        self.assertEqual(self.request("GET", "/music/theme_one.wav"), (200, track))

        hud, _ = self.get_json("/hud/manifest.json")
        self.assertIs(hud["hud_enabled"], True)
        elements = {e["id"]: e for e in hud["elements"]}
        # The game server sends H values for these ids.
        self.assertEqual({i: elements[i]["type"] for i in ("health", "mana", "gold")},
                         {"health": "bar", "mana": "bar", "gold": "counter"})
        for e in hud["elements"]:
            self.assertEqual(len(e["color"]), 3)

    def test_missing_folders_give_empty_manifests(self):
        for folder in ("music", "loading_screens", "hud"):
            shutil.rmtree(os.path.join(self.content, folder))
        self.assertEqual(self.get_json("/music/manifest.json")[0], {"version": "1", "tracks": []})
        self.assertEqual(self.get_json("/api/loading_screens/manifest")[0], {"screens": []})
        self.assertEqual(self.get_json("/hud/manifest.json")[0], {"hud_enabled": True, "elements": []})

    # Versions while running.

    def test_a_bump_changes_exactly_one_version(self):
        for kind, name in [("shaders", "block"), ("textures", "sky.png"), ("loading_screens", "intro.jpg"),
                           ("music", "")]:
            with self.subTest(kind=kind):
                before = self.versions()
                status, answer = self.admin("bump", kind=kind, name=name)
                self.assertEqual(status, 200, answer)
                after = self.versions()
                changed = {key for key in after if after[key] != before[key]}
                self.assertEqual(changed, {(kind, name)})
                self.assertEqual(int(after[(kind, name)]), int(before[(kind, name)]) + 1)
                self.assertEqual(json.loads(answer)["version"], after[(kind, name)])
        before = self.versions()
        self.assertEqual(self.admin("bump", kind="shaders", name="nosuch")[0], 404)
        self.assertEqual(self.admin("bump", kind="textures", name="notes.txt")[0], 404)
        self.assertEqual(self.admin("bump", kind="fonts", name="x")[0], 400)
        self.assertEqual(self.versions(), before)

    def test_replace_writes_the_file_and_bumps_its_version(self):
        repo_file = os.path.join(ROOT, "shaders", "block_fragment.glsl")
        with open(repo_file, "rb") as f:
            repo_source = f.read()
        new_source = b"#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n"
        status, answer = self.admin("replace", body=new_source, kind="shaders", file="block_fragment.glsl")
        self.assertEqual(status, 200, answer)

        self.assertEqual(self.request("GET", "/shaders/block_fragment.glsl"), (200, new_source))
        versions = {p["name"]: p["version"] for p in self.get_json("/shaders/manifest.json")[0]["programs"]}
        self.assertEqual(versions, {name: "2" if name == "block" else "1" for name in PROGRAMS})
        # The change went into the content folder's own copy, never into the repository.
        with open(repo_file, "rb") as f:
            self.assertEqual(f.read(), repo_source)
        self.assertEqual(len(os.listdir(os.path.join(self.content, "shaders"))), 2 * len(PROGRAMS))
        with open(os.path.join(ROOT, "shaders", "line_vertex.glsl"), "rb") as f:
            self.assertEqual(self.request("GET", "/shaders/line_vertex.glsl"), (200, f.read()))

        status, _ = self.admin("replace", body=b"font v2", kind="textures", file="font.png")
        self.assertEqual(status, 200)
        self.assertEqual(self.request("GET", "/textures/font.png"), (200, b"font v2"))
        self.assertEqual(self.get_json("/textures/manifest.json")[0]["textures"][0], {"file": "font.png", "version": "2"})

        for kind, file_name in [("shaders", "../escape_vertex.glsl"), ("shaders", "block.glsl"),
                                ("textures", "notes.txt"), ("hud", "other.json")]:
            with self.subTest(file=file_name):
                self.assertEqual(self.admin("replace", body=b"x", kind=kind, file=file_name)[0], 400)
        self.assertFalse(os.path.exists(os.path.join(self.content, "escape_vertex.glsl")))

    def test_admin_requests_need_the_token_loopback_and_no_browser(self):
        before = self.versions()
        refusals = [
            ("no token", {}, None),
            ("wrong token", {"X-Admin-Token": "guess"}, None),
            ("from a web page", {"X-Admin-Token": ADMIN_TOKEN, "Origin": "http://example.org"}, None),
            ("not from 127.0.0.1", {"X-Admin-Token": ADMIN_TOKEN}, "127.0.0.2"),
        ]
        for name, headers, source in refusals:
            with self.subTest(name):
                status, _ = self.request("POST", "/admin/bump?kind=shaders&name=block", b"", headers, source)
                self.assertEqual(status, 403)
                status, _ = self.request("POST", "/admin/replace?kind=textures&file=font.png", b"evil", headers, source)
                self.assertEqual(status, 403)
        self.assertEqual(self.versions(), before)
        self.assertEqual(self.request("GET", "/textures/font.png")[1], b"font v1")

        # The subcommand a person uses, given the token, or finding it beside the database.
        result = self.run_subcommand("bump", "--content-url", self.url, "--admin-token", ADMIN_TOKEN,
                                     "shaders", "block")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.versions()[("shaders", "block")], "2")
        result = self.run_subcommand("bump", "--content-url", self.url, "--db", self.db_path, "shaders", "block")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.versions()[("shaders", "block")], "3")
        elsewhere = os.path.join(self.tmp.name, "elsewhere", "accounts.sqlite3")
        result = self.run_subcommand("bump", "--content-url", self.url, "--db", elsewhere, "shaders", "block")
        self.assertEqual(result.returncode, 1)
        self.assertIn("no admin token", result.stderr)
        self.assertEqual(self.versions()[("shaders", "block")], "3")

    def test_without_a_given_token_a_random_one_is_written_owner_only_beside_the_database(self):
        self.stop_server()
        token_path = self.db_path + ".admin-token"
        # A file left from before, readable by everyone: replaced, not reused.
        with open(token_path, "w") as f:
            f.write("stale\n")
        os.chmod(token_path, 0o644)
        tokens = []
        for _ in range(2):
            self.start_server()
            self.assertEqual(stat.S_IMODE(os.stat(token_path).st_mode), 0o600)
            with open(token_path) as f:
                token = f.read().strip()
            self.assertGreaterEqual(len(token), 32)
            self.assertNotIn(token, self.output())
            tokens.append(token)
            for headers, status in [({}, 403), ({"X-Admin-Token": "stale"}, 403), ({"X-Admin-Token": ""}, 403),
                                    ({"X-Admin-Token": token[:-1]}, 403), ({"X-Admin-Token": token}, 200)]:
                with self.subTest(headers=headers):
                    self.assertEqual(self.request("POST", "/admin/bump?kind=music", b"", headers)[0], status)
                    self.assertEqual(self.request("POST", "/admin/replace?kind=textures&file=font.png", b"new",
                                                  headers)[0], status)
            result = self.run_subcommand("bump", "--content-url", self.url, "--db", self.db_path, "music")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.stop_server()
        self.assertNotEqual(tokens[0], tokens[1])

    # Robustness.

    def test_garbage_requests_leave_the_server_working(self):
        garbage = [
            b"\x00\xff\xfe\r\n\r\n",
            b"GET\r\n\r\n",
            b"GET /validate-token?token=s3cr3t extra HTTP/1.1\r\n\r\n",
            b"POST /login HTTP/1.0\r\nContent-Length: -5\r\n\r\n",
            b"POST /login HTTP/1.0\r\nContent-Length: 100000000\r\n\r\nusername=a",
            b"POST /login HTTP/1.0\r\nContent-Length: 50\r\n\r\nusername=a",   # then hangs up
            b"GET /" + b"a" * 70000 + b" HTTP/1.0\r\n\r\n",
            b"GET / HTTP/1.0\r\n" + b"X: y\r\n" * 200 + b"\r\n",
        ]
        for data in garbage:
            with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as s:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
                while s.recv(4096):
                    pass
        self.assertEqual(self.request("GET", "/textures/font.png"), (200, b"font v1"))
        self.assertEqual(self.register("ana", "pw"), (200, {"ok": True}))
        self.assertNotIn("s3cr3t", self.output())


if __name__ == "__main__":
    unittest.main()
