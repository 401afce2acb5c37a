"""make bench: runs every benchmark, prints one table of figures against
their budgets, and exits non-zero only when a budget is missed."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("QUILLMERE_BUILD", os.path.join(HERE, "..", "build"))


def micro_figures():
    print("bench: micro benchmarks (parse_buffer, framing, interpolation, HUD manifest, ground lookup)", flush=True)
    with tempfile.TemporaryDirectory() as world:
        subprocess.run([sys.executable, os.path.join(HERE, "..", "tools", "gen_models.py"), world], check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, QUILLMERE_BENCH_TERRAIN=os.path.join(world, "terrain.glb"))
        out = subprocess.run([os.path.join(BUILD, "bench_micro"), "--benchmark_format=json"], check=True,
                             capture_output=True, text=True, env=env).stdout
    rates = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    return {
        "parse_lines_per_second": rates["BM_ParseBuffer"]["items_per_second"],
        "framing_bytes_per_second": rates["BM_ReceiveQueueFraming"]["bytes_per_second"],
        "interpolate_players_per_second": rates["BM_InterpolatePlayers"]["items_per_second"],
        "hud_manifest_elements_per_second": rates["BM_ParseHudManifest"]["items_per_second"],
        "height_grid_build_ms": rates["BM_HeightGridBuild"].get("real_time"),
        "ground_lookup_ns": 1e9 / rates["BM_GroundLookup"]["items_per_second"]
        if "items_per_second" in rates["BM_GroundLookup"] else None,
    }


def scene_figures():
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        path = f.name
    os.unlink(path)
    env = dict(os.environ, QUILLMERE_BENCH_RESULTS=path)
    run = subprocess.run([sys.executable, os.path.join(HERE, "scene_bench.py")], env=env)
    figures = {}
    if os.path.exists(path):
        with open(path) as f:
            figures = json.load(f)
        os.unlink(path)
    return figures, run.returncode == 0


# (figure, how it reads, budget test, budget text); a budget of None only reports.
def rows(f):
    ratio = f["scene_client_ms"] / f["scene_plain_ms"] if "scene_plain_ms" in f else None
    memory = f["scene_client_peak_mib"] / f["scene_plain_peak_mib"] if "scene_plain_peak_mib" in f else None
    return [
        ("parse_buffer", f"{f['parse_lines_per_second'] / 1e6:.2f} M lines/s", f["parse_lines_per_second"] >= 2e6,
         ">= 2 M lines/s"),
        ("receive queue framing (64 KiB chunks)", f"{f['framing_bytes_per_second'] / 2**20:.0f} MiB/s", None, ""),
        ("interpolate_player", f"{f['interpolate_players_per_second'] / 1e6:.1f} M players/s", None, ""),
        ("parse_hud_manifest (32 elements)", f"{f['hud_manifest_elements_per_second'] / 1e6:.2f} M elements/s",
         None, ""),
        ("ground under the player: one lookup", fmt(f.get("ground_lookup_ns"), "{:.0f} ns"),
         f.get("ground_lookup_ns") is not None and f["ground_lookup_ns"] <= 1000, "<= 1 us"),
        ("height grid of the generated terrain: build", fmt(f.get("height_grid_build_ms"), "{:.1f} ms"), None, ""),
        ("heavy scene: client CPU per frame", fmt(f.get("scene_client_ms"), "{:.2f} ms"), None, ""),
        ("heavy scene: plain raylib CPU per frame", fmt(f.get("scene_plain_ms"), "{:.2f} ms"), None, ""),
        ("heavy scene: CPU ratio", fmt(ratio, "{:.2f}"), ratio is not None and ratio <= 1.15, "<= 1.15"),
        ("heavy scene: lowest fps", fmt(f.get("scene_lowest_fps"), "{}"),
         f.get("scene_lowest_fps", 0) >= f.get("scene_plain_lowest_fps", 999), ">= plain raylib's"),
        ("heavy scene: plain raylib lowest fps", fmt(f.get("scene_plain_lowest_fps"), "{}"), None, ""),
        ("heavy scene: client peak memory", fmt(f.get("scene_client_peak_mib"), "{:.0f} MiB"), None, ""),
        ("heavy scene: plain raylib peak memory", fmt(f.get("scene_plain_peak_mib"), "{:.0f} MiB"), None, ""),
        ("heavy scene: memory ratio", fmt(memory, "{:.2f}"), memory is not None and memory <= 1.25, "<= 1.25"),
        ("close request to exit (music on)", fmt(f.get("close_seconds"), "{:.2f} s"),
         f.get("close_seconds", 99) <= 1.0, "<= 1 s"),
        ("flood: lines delivered", fmt(f.get("flood_lines_per_second"), "{:,.0f} lines/s"),
         f.get("flood_lines_per_second", 0) >= 500000, ">= 500,000 lines/s"),
        ("flood: lowest fps", fmt(f.get("flood_lowest_fps"), "{}"), f.get("flood_lowest_fps", 0) >= 50, ">= 50"),
        ("flood: U line applied after", fmt(f.get("flood_u_applied_seconds"), "{:.2f} s"),
         f.get("flood_u_applied_seconds", 99) <= 1.0, "<= 1 s"),
    ] + [(f"longest frame: {what}", fmt(f.get(key), "{:.1f} ms"), f.get(key, 999) <= wait_budget(f, key),
          "<= 50 ms" if key != "wait_texture_reload_ms" else "<= 50 ms or plain's")
         for what, key in WAITS] + [
        ("plain raylib: frame loading a 2048 x 2048 texture", fmt(f.get("plain_texture_load_ms"), "{:.1f} ms"),
         None, ""),
        ("looping shader pair: its longest frame", fmt(f.get("looping_shader_frame_ms"), "{:.0f} ms"), None, ""),
        ("start-up: launch to the login form (intro off)", fmt(f.get("start_form_seconds"), "{:.2f} s"),
         f.get("start_form_seconds", 99) <= 0.8, "<= 0.8 s"),
        ("start-up: launch to the first game frame (intro off)", fmt(f.get("start_game_seconds"), "{:.2f} s"),
         f.get("start_game_seconds", 99) <= min(1.0, 3 * f.get("start_plain_seconds", 0)),
         "<= 1 s and 3 x plain's"),
        ("start-up: plain raylib's first frame, same models", fmt(f.get("start_plain_seconds"), "{:.2f} s"), None, ""),
        ("login form: share of a core", fmt(f.get("form_core_share"), "{:.0%}"),
         f.get("form_core_share", 1) <= 0.10, "<= 10 %"),
        ("game without the focus: share of a core", fmt(f.get("unfocused_core_share"), "{:.0%}"),
         f.get("unfocused_core_share", 1) <= 0.10, "<= 10 %"),
        ("looping shader pair: put back after", fmt(f.get("looping_shader_put_back_s"), "{:.2f} s"),
         f.get("looping_shader_put_back_s", 99) <= 5.0, "<= 5 s"),
    ]


# The waits whose longest frame is held to the long-task line of 50 ms.
WAITS = [("session check hangs 5 s", "wait_session_check_ms"),
         ("model download hangs 5 s", "wait_model_download_ms"),
         ("connect hangs 5 s", "wait_connect_ms"),
         ("2048 x 2048 texture hot reload", "wait_texture_reload_ms"),
         ("shader pair hot reload", "wait_shader_reload_ms"),
         ("three 8192 x 8192 progressive JPEGs arrive", "wait_big_images_ms"),
         ("a 1 MB shader source arrives", "wait_huge_shader_ms"),
         ("F2 saves screenshots of 1024 x 768", "wait_screenshot_ms")]


def wait_budget(f, key):
    """50 ms, the long-task line; for a texture's upload, at least what the
    renderer itself takes for a new texture of that size (on a software
    renderer, allocating its storage), measured in a plain raylib program."""
    if key == "wait_texture_reload_ms":
        return max(50.0, f.get("plain_texture_load_ms", 0.0))
    return 50.0


def fmt(value, pattern):
    return "missing" if value is None else pattern.format(value)


def main():
    figures = micro_figures()
    scene, scenes_ran = scene_figures()
    figures.update(scene)
    table = rows(figures)
    width = max(len(r[0]) for r in table)
    print(f"\n{'figure'.ljust(width)}  {'measured':>22}  {'budget':<20} result")
    missed = 0
    for name, value, ok, budget in table:
        verdict = "" if ok is None else ("ok" if ok else "MISSED")
        missed += ok is False
        print(f"{name.ljust(width)}  {value:>22}  {budget:<20} {verdict}")
    if not scenes_ran:
        print("a scene benchmark failed (see above)")
        return 1
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
