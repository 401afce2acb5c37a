// A plain raylib program drawing what the client's crowded game scene draws:
// the terrain and 128 characters, at the same frame cap and window size. The
// crowd benchmark compares the client's CPU time per frame with this one's.
//
//   plain_crowd WORLD_DIR SECONDS
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <raylib.h>
#include <string>
#include <sys/resource.h>

namespace {

double cpu_seconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The same grid of 127 others the benchmark's game server sends, plus one
// character standing where the player does.
Vector3 crowd_position(int i, double t) {
    const int row = i / 16, column = i % 16;
    return {static_cast<float>((column - 7.5) * 3 + std::sin(t + i)), 48.4f,
            static_cast<float>(6 + row * 4 + std::cos(t + i))};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain_crowd WORLD_DIR SECONDS\n");
        return 2;
    }
    const std::string world = argv[1];
    const double seconds = std::atof(argv[2]);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(1024, 768, "Plain crowd");
    SetTargetFPS(60);
    Model terrain = LoadModel((world + "/terrain.glb").c_str());
    Model characters[2] = {LoadModel((world + "/models/remy_full.glb").c_str()),
                           LoadModel((world + "/models/kachujin_full.glb").c_str())};
    Camera3D camera = {{0, 50, 0}, {0, 50, 1}, {0, 1, 0}, 60, CAMERA_PERSPECTIVE};

    const double warm_up = 2.0;
    double start_clock = 0, start_cpu = 0;
    long frames = 0;
    while (!WindowShouldClose()) {
        const double now = GetTime();
        if (now > warm_up + seconds) break;
        if (start_clock == 0 && now > warm_up) {
            start_clock = now;
            start_cpu = cpu_seconds();
            frames = 0;
        }
        BeginDrawing();
        ClearBackground(Color{25, 25, 35, 255});
        BeginMode3D(camera);
        DrawModel(terrain, {0, 0, 0}, 1.0f, WHITE);
        for (int i = 0; i < 128; i++) {
            DrawModelEx(characters[i & 1], crowd_position(i, now), {0, 1, 0}, static_cast<float>(i * 20), {1, 1, 1},
                        WHITE);
        }
        EndMode3D();
        for (int i = 0; i < 32; i++) DrawRectangle(10 + i * 30, 700, 24, 12, Color{200, 40, 40, 255});
        EndDrawing();
        frames++;
    }
    const double cpu = cpu_seconds() - start_cpu;
    const double elapsed = GetTime() - start_clock;
    std::printf("frames=%ld seconds=%.2f cpu=%.3f\n", frames, elapsed, cpu);
    UnloadModel(terrain);
    for (Model& m : characters) UnloadModel(m);
    CloseWindow();
    return 0;
}
