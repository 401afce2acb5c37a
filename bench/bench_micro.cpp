// Micro benchmarks of the hot paths that do not draw: the game server's lines,
// the receive queue's framing, the remote players' glide, the HUD manifest and
// the ground under the player.
#include "client_internal.h"
#include "game_state.h"
#include "height_grid.h"
#include "hud_config.h"
#include "movement.h"
#include "player.h"
#include "server_lines.h"

#include <benchmark/benchmark.h>
#include <external/cgltf.h>
#include <raymath.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Only the others are counted here; the local player keeps the world's first slot, which
// reset_world leaves as the sole player by setting player_count to 1.
constexpr int REMOTE_PLAYERS = 127;

// One tenth of a second of a busy world: every other player's pose, and now
// and then a name, a HUD value, an inventory change and a chat line.
std::string busy_world_lines(int* line_count) {
    std::string text;
    char line[128];
    int lines = 0;
    for (int i = 0; i < REMOTE_PLAYERS; i++) {
        // Ids start at 2. The x value spreads 16 columns 3 apart from -22.5 to 22.5, and each
        // group of 16 starts a new z row 4 further on. For example, i = 17 gives
        // "P,19,-19.50,50.00,10.00,0.17,0.00".
        std::snprintf(line, sizeof line, "P,%d,%.2f,50.00,%.2f,%.2f,0.00\n", i + 2, (i % 16) * 3.0 - 22.5,
                      6.0 + (i / 16) * 4.0, (i % 628) / 100.0);
        text += line;
        lines++;
        // Players 0, 16, …, 112 (8 of the 127) each add four more lines, so a call reports 127 +
        // 32 = 159 lines.
        if (i % 16 == 0) {
            std::snprintf(line, sizeof line, "N,%d,jugador%d\nH,health,0.%02d\nI,%d,%d,%d\nT,jugador%d: hola a todos\n",
                          i + 2, i + 2, i % 100, 9 + i % 27, 1 + i % 30, 1 + i % 64, i + 2);
            text += line;
            lines += 4;
        }
    }
    *line_count = lines;
    return text;
}

// Standard output goes nowhere while one of these lives.
class QuietStandardOutput {
public:
    // The real standard output is duplicated before it is redirected, so the destructor can put it
    // back. The flush sends anything already buffered to the real stream rather than to /dev/null.
    // If /dev/null cannot be opened, output is left as it was.
    QuietStandardOutput() : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    // Flushing while the descriptor still points at /dev/null discards what was printed during the
    // quiet span instead of letting it appear after the restore.
    ~QuietStandardOutput() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    int saved_;
};

// A fresh model makes every benchmark that calls this start from the same world, whatever an
// earlier benchmark added to it.
void reset_world() {
    model = GameModel{};
    model.world.player_count = 1;
}

void BM_ParseBuffer(benchmark::State& state) {
    reset_world();
    int lines = 0;
    const std::string text = busy_world_lines(&lines);
    std::vector<char> buffer(text.size() + 1);
    // Chat lines are written to standard output; keep them out of the figures.
    QuietStandardOutput quiet;
    for (auto _ : state) {
        // Each pass copies the text and its terminating null into the writable buffer, so the
        // parser gets the same input every iteration.
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        parse_buffer_at(buffer.data(), &model.world, 10.0);
    }
    // Items are lines, 159 per pass, so the rate reads as server lines per second.
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ParseBuffer);

void BM_ReceiveQueueFraming(benchmark::State& state) {
    int lines = 0;
    std::string text = busy_world_lines(&lines);
    while (text.size() < 64 * 1024) text += text;
    text.resize(64 * 1024);
    std::vector<char> storage(CLIENT_QUEUE_SIZE);
    // The queue works inside `storage`, which must outlive it.
    ReceiveQueue queue = {storage.data(), 0, CLIENT_QUEUE_SIZE, false};
    for (auto _ : state) {
        int offered = 0;
        while (offered < static_cast<int>(text.size())) {
            // The append reports how many bytes it took, and the loop offers the rest again after
            // the complete lines have been taken out. Each block that receive_queue_take_lines
            // returns is the caller's to free.
            offered += receive_queue_append(&queue, text.data() + offered, static_cast<int>(text.size()) - offered).taken;
            int length = 0;
            if (char* taken = receive_queue_take_lines(&queue, &length)) {
                benchmark::DoNotOptimize(taken);
                std::free(taken);
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReceiveQueueFraming);

void BM_InterpolatePlayers(benchmark::State& state) {
    reset_world();
    for (int i = 0; i < REMOTE_PLAYERS; i++) {
        Player* p = add_player_at(&model.world, i + 2, i * 1.0f, 50.0f, 0.0f, 0.0f, 0.0f, 1.0);
        // Each remote player is created at one pose stamped 1.0 and then moved to a second pose
        // stamped 1.1, so interpolation has two samples to glide between.
        update_player_at(p, i * 1.0f + 0.5f, 50.0f, 0.5f, 0.3f, 0.0f, 1.1);
    }
    double now = 1.1;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        // The clock advances a 60 Hz frame per pass and wraps back to 1.1 after about six frames.
        // Every pass therefore asks for a time at or after the last update.
        if (now > 1.2) now = 1.1;
        for (int i = 1; i < model.world.player_count; i++) interpolate_player_at(&model.world.players[i], now);
        // Keeps the writes to the player array from being dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * REMOTE_PLAYERS);
}
BENCHMARK(BM_InterpolatePlayers);

std::string hud_manifest(int bars) {
    std::string text = "{\n  \"hud_enabled\": true,\n  \"elements\": [\n";
    char element[256];
    for (int i = 0; i < bars; i++) {
        // Bar i sits at x = 0.10 + 0.02·i, so bar 5 is at 0.20 and bar 31 at 0.72. A comma follows
        // every element but the last, keeping the JSON valid.
        std::snprintf(element, sizeof element,
                      "    {\"id\": \"bar%d\", \"type\": \"bar\", \"label\": \"Barra %d\", \"x\": 0.%02d, \"y\": 0.5, "
                      "\"width\": 20, \"height\": 120, \"color\": [0.2, 0.6, 0.9]}%s\n",
                      i, i, 10 + i * 2, i + 1 < bars ? "," : "");
        text += element;
    }
    return text + "  ]\n}\n";
}

void BM_ParseHudManifest(benchmark::State& state) {
    const std::string text = hud_manifest(32);
    for (auto _ : state) parse_hud_manifest(text.c_str());
    // The parsed elements are cleared so later benchmarks in the same process do not see them.
    hud_config_reset();
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_ParseHudManifest);

// The triangles of a terrain file as the model loader holds them, read
// without a window: one raylib mesh a primitive.
class TerrainMeshes {
public:
    explicit TerrainMeshes(const char* path) {
        cgltf_options options = {};
        cgltf_data* data = nullptr;
        // When the file cannot be parsed, no meshes are kept, and both terrain benchmarks skip
        // with an error.
        if (cgltf_parse_file(&options, path, &data) != cgltf_result_success) return;
        if (cgltf_load_buffers(&options, data, path) == cgltf_result_success) {
            for (cgltf_size m = 0; m < data->meshes_count; m++) {
                for (cgltf_size p = 0; p < data->meshes[m].primitives_count; p++) add(data->meshes[m].primitives[p]);
            }
        }
        // `add` has already copied positions and indices into owned vectors, so the cgltf data can
        // be freed before the meshes are built.
        cgltf_free(data);
        // The Mesh structs only point into positions_ and indices_. They are built after every
        // primitive has been added, and those vectors are not changed afterwards.
        for (size_t i = 0; i < positions_.size(); i++) {
            Mesh mesh = {};
            mesh.vertexCount = static_cast<int>(positions_[i].size() / 3);
            mesh.triangleCount = static_cast<int>(indices_[i].size() / 3);
            mesh.vertices = positions_[i].data();
            mesh.indices = indices_[i].data();
            meshes_.push_back(mesh);
        }
    }
    const std::vector<Mesh>& meshes() const { return meshes_; }

private:
    void add(const cgltf_primitive& primitive) {
        const cgltf_accessor* position = nullptr;
        for (cgltf_size a = 0; a < primitive.attributes_count; a++) {
            if (primitive.attributes[a].type == cgltf_attribute_type_position) position = primitive.attributes[a].data;
        }
        // Raylib mesh indices are unsigned short, so a primitive with more than 65535 vertices
        // could not be indexed and is skipped. Primitives without positions or indices are skipped
        // too.
        if (!position || !primitive.indices || position->count > 65535) return;
        std::vector<float> vertices(position->count * 3);
        // Three floats per vertex, matching the vector's size.
        cgltf_accessor_unpack_floats(position, vertices.data(), vertices.size());
        std::vector<unsigned short> indices(primitive.indices->count);
        for (size_t k = 0; k < indices.size(); k++) {
            indices[k] = static_cast<unsigned short>(cgltf_accessor_read_index(primitive.indices, k));
        }
        positions_.push_back(std::move(vertices));
        indices_.push_back(std::move(indices));
    }
    std::vector<std::vector<float>> positions_;
    std::vector<std::vector<unsigned short>> indices_;
    std::vector<Mesh> meshes_;
};

// The generated terrain, whose path make bench hands over.
const TerrainMeshes& generated_terrain() {
    // As a function-local static, the file is read once on first use and shared by both terrain
    // benchmarks.
    static const TerrainMeshes terrain(std::getenv("QUILLMERE_BENCH_TERRAIN") ? std::getenv("QUILLMERE_BENCH_TERRAIN")
                                                                               : "");
    return terrain;
}

void BM_HeightGridBuild(benchmark::State& state) {
    const std::vector<Mesh>& meshes = generated_terrain().meshes();
    if (meshes.empty()) {
        state.SkipWithError("no terrain: set QUILLMERE_BENCH_TERRAIN");
        return;
    }
    for (auto _ : state) {
        // The identity transform builds the grid in the file's own coordinates.
        HeightGrid grid = height_grid_build(meshes.data(), static_cast<int>(meshes.size()), MatrixIdentity());
        benchmark::DoNotOptimize(grid.heights.data());
    }
}
BENCHMARK(BM_HeightGridBuild)->Unit(benchmark::kMillisecond);

// The ground under the player, as a frame's movement asks it: at points
// scattered over the terrain.
void BM_GroundLookup(benchmark::State& state) {
    const std::vector<Mesh>& meshes = generated_terrain().meshes();
    if (meshes.empty()) {
        state.SkipWithError("no terrain: set QUILLMERE_BENCH_TERRAIN");
        return;
    }
    const HeightGrid grid = height_grid_build(meshes.data(), static_cast<int>(meshes.size()), MatrixIdentity());
    constexpr int POINTS = 4096;
    std::vector<Vector2> points;
    // A linear congruential step with a fixed seed gives the same 4096 points on every run. Each
    // coordinate is seed % 40000 / 100 − 200, which lies in [-200, 199.99]; for example, 12345
    // maps to −76.55.
    unsigned seed = 12345;
    for (int i = 0; i < POINTS; i++) {
        seed = seed * 1103515245u + 12345u;
        const float x = static_cast<float>(seed % 40000) / 100.0f - 200.0f;
        seed = seed * 1103515245u + 12345u;
        points.push_back({x, static_cast<float>(seed % 40000) / 100.0f - 200.0f});
    }
    for (auto _ : state) {
        for (const Vector2& p : points) benchmark::DoNotOptimize(ground_eye_height(&grid, p.x, p.y));
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_GroundLookup);

}  // namespace

BENCHMARK_MAIN();
