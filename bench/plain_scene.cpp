// A plain raylib program drawing what the client's heavy game scene draws:
// the terrain, 128 characters, 32 rectangles and 36 cubes, at the same frame
// cap and window size. The scene benchmark compares the client's CPU time per
// frame and peak memory with this program's.
//
//   plain_scene WORLD_DIR SECONDS
// runs until SECONDS have passed or the window is asked to close (SIGTERM
// too); logs "[plain] frame N, fps=F" once a second, as the client does, and
// prints "frames=N seconds=S cpu=C peak_kib=K" when done.
//
//   plain_scene --texture-load SIDE
// prints "texture_load_ms=T": the time of one frame in which a plain raylib
// program brings in a SIDE x SIDE picture as a new texture and draws it, what
// the renderer itself takes for the picture whatever program asks for it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <raylib.h>
#include <string>
#include <sys/resource.h>

namespace {

double cpu_seconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peak_resident_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
    }
    std::fclose(status);
    return kib;
}

// The grid the benchmark's game server moves the 127 others in, plus one
// character where the player stands.
Vector3 crowd_position(int i, double t) {
    const int row = i / 16, column = i % 16;
    return {static_cast<float>((column - 7.5) * 3 + std::sin(t + i)), 48.4f,
            static_cast<float>(6 + row * 4 + std::cos(t + i))};
}

int texture_load(int side) {
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(1024, 768, "Plain texture load");
    for (int frame = 0; frame < 3; frame++) {  // the first frames set the renderer up
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
    }
    const Image picture = GenImageColor(side, side, ORANGE);
    const auto start = std::chrono::steady_clock::now();
    BeginDrawing();
    ClearBackground(BLACK);
    const Texture2D texture = LoadTextureFromImage(picture);
    DrawTexture(texture, 0, 0, WHITE);
    EndDrawing();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("texture_load_ms=%.1f\n", ms);
    UnloadTexture(texture);
    UnloadImage(picture);
    CloseWindow();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--texture-load") == 0) return texture_load(std::atoi(argv[2]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain_scene WORLD_DIR SECONDS\n");
        return 2;
    }
    const std::string world = argv[1];
    const double seconds = std::atof(argv[2]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(1024, 768, "Plain scene");
    SetTargetFPS(60);
    Model terrain = LoadModel((world + "/terrain.glb").c_str());
    Model characters[2] = {LoadModel((world + "/models/remy_full.glb").c_str()),
                           LoadModel((world + "/models/kachujin_full.glb").c_str())};
    const Camera3D camera = {{0, 52, -5}, {0, 50, 1}, {0, 1, 0}, 60, CAMERA_PERSPECTIVE};

    const double warm_up = 2.0;
    double start_clock = 0, start_cpu = 0;
    long frames = 0;
    long all_frames = 0;
    double last_log = 0;
    long frames_at_last_log = 0;
    while (!WindowShouldClose()) {
        const double now = GetTime();
        if (now > warm_up + seconds) break;
        if (now - last_log >= 1.0) {
            std::printf("[plain] frame %ld, fps=%ld\n", all_frames,
                        std::lround((all_frames - frames_at_last_log) / (now - last_log)));
            last_log = now;
            frames_at_last_log = all_frames;
        }
        if (start_clock == 0 && now > warm_up) {
            start_clock = now;
            start_cpu = cpu_seconds();
            frames = 0;
        }
        BeginDrawing();
        ClearBackground(Color{120, 160, 210, 255});
        BeginMode3D(camera);
        DrawModel(terrain, {0, 0, 0}, 1.0f, WHITE);
        for (int i = 0; i < 128; i++) {
            DrawModelEx(characters[i & 1], crowd_position(i, now), {0, 1, 0}, static_cast<float>(i * 20), {1, 1, 1},
                        WHITE);
        }
        for (int i = 0; i < 36; i++) DrawCube({-4.5f + (i % 9), 51.0f + (i / 9) * 0.6f, 2.0f}, 0.4f, 0.4f, 0.4f, BROWN);
        EndMode3D();
        for (int i = 0; i < 32; i++) DrawRectangle(10 + i * 30, 600, 20, 120, Color{40, 150, 230, 255});
        EndDrawing();
        if (all_frames == 0) std::printf("[plain] first frame\n");
        frames++;
        all_frames++;
    }
    const double cpu = cpu_seconds() - start_cpu;
    const double elapsed = GetTime() - start_clock;
    UnloadModel(terrain);
    for (Model& m : characters) UnloadModel(m);
    CloseWindow();
    std::printf("frames=%ld seconds=%.2f cpu=%.3f peak_kib=%ld\n", frames, elapsed, cpu, peak_resident_kib());
    return 0;
}
