// Writes the original loading-screen pictures (1344 x 768 JPEGs): layered
// hills under a sky at different times of day, drawn procedurally.
//   gen_loading_screens OUTPUT_FOLDER
#include <raylib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each picture is RGB with 3 bytes per pixel, so the buffer in main holds WIDTH * HEIGHT * 3
// bytes.
constexpr int WIDTH = 1344;
constexpr int HEIGHT = 768;

struct Rgb {
    float r, g, b;
};

// Colours have components from 0 to 1, sun_x and sun_y are in pixels, and seed picks the hill
// shapes.
struct Scene {
    const char* file;
    Rgb sky_top, sky_horizon, sun, hills_far, hills_near;
    float sun_x, sun_y;
    unsigned seed;
};

// Same numbers on every machine: a small integer hash instead of rand().
float hash_noise(unsigned seed, int i) {
    // Seed and index are mixed with multiplies and xor-shifts; the low 16 bits are scaled into
    // 0..1.
    unsigned x = seed * 747796405u + static_cast<unsigned>(i) * 2891336453u;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    return static_cast<float>(x & 0xffff) / 65535.0f;
}

float smooth_noise(unsigned seed, float x) {
    const int i = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(i);
    // Smoothstep weight: at x = 2.5, f = 0.5 and t = 0.5, so the result is the average of the
    // hashes at 2 and 3.
    const float t = f * f * (3 - 2 * f);
    return hash_noise(seed, i) * (1 - t) + hash_noise(seed, i + 1) * t;
}

float ridge(unsigned seed, float x, float base, float height) {
    float y = 0;
    float amplitude = 1;
    float frequency = 1.0f / 260.0f;
    for (int octave = 0; octave < 4; octave++) {
        y += smooth_noise(seed + octave * 17u, x * frequency) * amplitude;
        amplitude *= 0.5f;
        frequency *= 2.1f;
    }
    // Four octaves add amplitudes 1 + 0.5 + 0.25 + 0.125 = 1.875, so y / 1.875 lies in 0..1 and
    // the ridge top falls between base - height and base; y grows downwards.
    return base - y / 1.875f * height;
}

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

void render(const Scene& s, std::vector<unsigned char>& pixels) {
    for (int x = 0; x < WIDTH; x++) {
        const float far_top = ridge(s.seed, static_cast<float>(x), HEIGHT * 0.62f, HEIGHT * 0.28f);
        // A different seed and a 5000 px shift keep the near ridge from repeating the far one.
        const float near_top = ridge(s.seed + 101u, static_cast<float>(x) + 5000, HEIGHT * 0.86f, HEIGHT * 0.3f);
        for (int y = 0; y < HEIGHT; y++) {
            // The sky reaches the horizon colour at 70% of the height and stays there below.
            Rgb c = mix(s.sky_top, s.sky_horizon, static_cast<float>(y) / (HEIGHT * 0.7f) > 1 ? 1 : y / (HEIGHT * 0.7f));
            const float dx = x - s.sun_x, dy = y - s.sun_y;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Solid sun disc of radius 46, then a glow whose weight fades from 0.35 to 0 at 160
            // px.
            if (d < 46) c = s.sun;
            else if (d < 160) c = mix(c, s.sun, 0.35f * (1 - (d - 46) / 114));
            // Layers are painted sky, sun, far hills, near hills, so each later one covers what
            // lies under it; far hills are tinted towards the horizon near their top, near hills
            // darken towards 40% black at the bottom.
            if (y > far_top) c = mix(s.hills_far, s.sky_horizon, 0.25f * (1 - (y - far_top) / (HEIGHT - far_top)));
            if (y > near_top) c = mix(s.hills_near, Rgb{0, 0, 0}, 0.4f * (y - near_top) / (HEIGHT - near_top));
            unsigned char* p = &pixels[(static_cast<size_t>(y) * WIDTH + x) * 3];
            p[0] = static_cast<unsigned char>(c.r * 255);
            p[1] = static_cast<unsigned char>(c.g * 255);
            p[2] = static_cast<unsigned char>(c.b * 255);
        }
    }
}

const Scene SCENES[] = {
    {"dawn_valley.jpg", {0.16f, 0.20f, 0.42f}, {0.98f, 0.62f, 0.38f}, {1.0f, 0.9f, 0.6f}, {0.35f, 0.30f, 0.45f},
     {0.16f, 0.26f, 0.18f}, 980, 520, 7u},
    {"noon_meadows.jpg", {0.22f, 0.48f, 0.86f}, {0.70f, 0.85f, 0.98f}, {1.0f, 1.0f, 0.9f}, {0.42f, 0.58f, 0.48f},
     {0.24f, 0.52f, 0.20f}, 300, 150, 23u},
    {"dusk_ridge.jpg", {0.10f, 0.06f, 0.22f}, {0.86f, 0.36f, 0.28f}, {1.0f, 0.7f, 0.4f}, {0.28f, 0.16f, 0.30f},
     {0.10f, 0.12f, 0.14f}, 640, 470, 41u},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    SetTraceLogLevel(LOG_WARNING);
    // One buffer serves all scenes, since render writes every pixel.
    std::vector<unsigned char> pixels(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    for (const Scene& scene : SCENES) {
        render(scene, pixels);
        // The Image points at the buffer, with one mipmap level; ExportImage picks the format from
        // the file's extension.
        Image image = {pixels.data(), WIDTH, HEIGHT, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8};
        const std::string path = std::string(argv[1]) + "/" + scene.file;
        if (!ExportImage(image, path.c_str())) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}
