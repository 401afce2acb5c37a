// The world models from tools/gen_models.py, as raylib loads them.
#include "game_screen.h"
#include "camera.h"
#include "char_select.h"
#include "gl_helpers.h"
#include "language.h"
#include "terrain_lod.h"
#include "wait_screen.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <raylib.h>
#include <string>
#include <vector>

namespace {

// Height of the terrain's flat area around the origin; the terrain test checks every nearby vertex
// against it.
constexpr float kGroundY = 48.4f;
// kFiles lists all three generated files and kCharacters only the two figures. Tests loop over
// these arrays, so adding an entry adds it to each such test.
const char* const kFiles[] = {"terrain.glb", "models/remy_full.glb", "models/kachujin_full.glb"};
const char* const kCharacters[] = {"models/remy_full.glb", "models/kachujin_full.glb"};

// Calls f(x, y, z, colour) for every vertex of every mesh.
template <typename F>
void each_vertex(const Model& model, F f) {
    // The colour pointer addresses 4 RGBA bytes per vertex and is null when the mesh has no
    // colours, so callbacks must check it.
    for (int m = 0; m < model.meshCount; m++) {
        const Mesh& mesh = model.meshes[m];
        for (int v = 0; v < mesh.vertexCount; v++) {
            const float* p = mesh.vertices + 3 * v;
            f(p[0], p[1], p[2], mesh.colors ? mesh.colors + 4 * v : nullptr);
        }
    }
}

// The class preview's view of a character standing at the origin: from +Z,
// looking back towards -Z.
Camera3D preview_camera() { return char_select_preview_camera(); }

// The clear colour behind every rendered model; any pixel that differs from it was drawn.
constexpr Color kBackdrop = {150, 190, 230, 255};

// Draws the model over the backdrop and returns the RGBA read-back, 4 bytes per pixel.
std::vector<unsigned char> render(const Model& model, const Camera3D& camera) {
    return render_model(model, camera, kBackdrop);
}

// The range [pixel*4, pixel*4+3) covers only the three bytes R, G and B, compared against r, g, b
// laid out one after another in Color. Alpha is ignored.
bool is_backdrop(const std::vector<unsigned char>& rgba, size_t pixel) {
    return std::equal(&rgba[pixel * 4], &rgba[pixel * 4 + 3], &kBackdrop.r);
}

// Backdrop pixels with something drawn within three rows above and below:
// seen through a crack.
int crack_pixels(const std::vector<unsigned char>& rgba, int w, int h) {
    // Rows run from 3 to h-4 so that y±3 stays inside the picture. A backdrop pixel counts only
    // when drawn pixels lie within 3 rows both below and above it. For example, a pixel at y=100
    // with ground at y=98 and y=102 counts, while sky just above the skyline, with ground only
    // below it, does not.
    auto backdrop = [&](int x, int y) { return is_backdrop(rgba, static_cast<size_t>(y) * w + x); };
    int count = 0;
    for (int y = 3; y < h - 3; y++) {
        for (int x = 0; x < w; x++) {
            if (!backdrop(x, y)) continue;
            bool below = false, above = false;
            for (int d = 1; d <= 3; d++) {
                below = below || !backdrop(x, y - d);
                above = above || !backdrop(x, y + d);
            }
            count += below && above;
        }
    }
    return count;
}

}  // namespace

// All models come from the directory the build generated, and each test loads and unloads its own
// copies through Loaded.
class GeneratedModels : public testing::Test {
protected:
    // The build generates the models once (QUILLMERE_GENERATED_MODELS), so
    // that each test run of its own does not wait for the generator.
    static void SetUpTestSuite() { dir_ = QUILLMERE_GENERATED_MODELS; }

    struct Loaded {
        Model model;
        // Loads on construction and unloads in the destructor, so a failed assertion still
        // releases the model.
        explicit Loaded(const char* file) : model(LoadModel((dir_ + "/" + file).c_str())) {}
        ~Loaded() { UnloadModel(model); }
    };

    static std::string dir_;
};

std::string GeneratedModels::dir_;

// For every file, each mesh must have vertices, at most 65535 of them so that 16-bit indices reach
// all of them, and both colours and normals.
TEST_F(GeneratedModels, EveryMeshFitsSixteenBitIndicesWithColoursAndNormals) {
    for (const char* file : kFiles) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(dir_ + "/" + file));
        Loaded loaded(file);
        ASSERT_GT(loaded.model.meshCount, 0);
        for (int m = 0; m < loaded.model.meshCount; m++) {
            const Mesh& mesh = loaded.model.meshes[m];
            EXPECT_GT(mesh.vertexCount, 0) << "mesh " << m;
            EXPECT_LE(mesh.vertexCount, 65535) << "mesh " << m;
            EXPECT_NE(mesh.colors, nullptr) << "mesh " << m;
            EXPECT_NE(mesh.normals, nullptr) << "mesh " << m;
        }
    }
}

// The terrain's lowest point must be the ground height, its relief between 10 and 25, and it must
// span exactly ±200 in x and z.
TEST_F(GeneratedModels, TerrainIsFlatAtGroundHeightAroundTheOriginWithHillsFurtherOut) {
    Loaded terrain("terrain.glb");
    BoundingBox box = GetModelBoundingBox(terrain.model);
    EXPECT_NEAR(box.min.y, kGroundY, 1e-3);
    EXPECT_GT(box.max.y - box.min.y, 10.0f);
    EXPECT_LT(box.max.y - box.min.y, 25.0f);
    EXPECT_NEAR(box.min.x, -200.0f, 1e-3);
    EXPECT_NEAR(box.max.x, 200.0f, 1e-3);
    EXPECT_NEAR(box.min.z, -200.0f, 1e-3);
    EXPECT_NEAR(box.max.z, 200.0f, 1e-3);

    int near_origin = 0;
    float worst = 0.0f;
    each_vertex(terrain.model, [&](float x, float y, float z, const unsigned char*) {
        // Compares squared distances, so this selects vertices within radius 20 of the origin
        // without a square root.
        if (x * x + z * z <= 20.0f * 20.0f) {
            near_origin++;
            worst = std::max(worst, std::fabs(y - kGroundY));
        }
    });
    // More than 100 vertices must fall in the circle, so the flatness check below is never
    // trivially true.
    EXPECT_GT(near_origin, 100);
    EXPECT_LT(worst, 1e-3f);
}

// Feet at y=0 within 1e-3, top between 1.6 and 2.0, and the box centred within 0.1 of the origin
// in x and z.
TEST_F(GeneratedModels, CharactersStandOnTheirOriginAtHumanHeight) {
    for (const char* file : kCharacters) {
        SCOPED_TRACE(file);
        Loaded character(file);
        BoundingBox box = GetModelBoundingBox(character.model);
        EXPECT_NEAR(box.min.y, 0.0f, 1e-3);
        EXPECT_GE(box.max.y, 1.6f);
        EXPECT_LE(box.max.y, 2.0f);
        EXPECT_NEAR((box.min.x + box.max.x) / 2, 0.0f, 0.1f);
        EXPECT_NEAR((box.min.z + box.max.z) / 2, 0.0f, 0.1f);
    }
}

// The eyes are the only near-black colour in the top fifth of either figure.
TEST_F(GeneratedModels, CharactersLookTowardsPlusZ) {
    for (const char* file : kCharacters) {
        SCOPED_TRACE(file);
        Loaded character(file);
        float top = GetModelBoundingBox(character.model).max.y;
        int dark_front = 0, dark_back = 0;
        each_vertex(character.model, [&](float, float y, float z, const unsigned char* c) {
            // Counts near-black vertices (every channel below 60) above 80% of the height. They
            // must all have positive z, meaning they are on the front.
            if (c && y > 0.8f * top && std::max({c[0], c[1], c[2]}) < 60) (z > 0 ? dark_front : dark_back)++;
        });
        EXPECT_GT(dark_front, 0);
        EXPECT_EQ(dark_back, 0);
    }
}

// Only the first meshes are compared. The figures count as the same only when their vertex counts
// and every position float are equal.
TEST_F(GeneratedModels, TheTwoCharactersAreDifferentFigures) {
    Loaded a(kCharacters[0]), b(kCharacters[1]);
    ASSERT_GT(a.model.meshCount, 0);
    ASSERT_GT(b.model.meshCount, 0);
    const Mesh& ma = a.model.meshes[0];
    const Mesh& mb = b.model.meshes[0];
    bool same = ma.vertexCount == mb.vertexCount &&
                std::memcmp(ma.vertices, mb.vertices, sizeof(float) * 3 * ma.vertexCount) == 0;
    EXPECT_FALSE(same);
}

// The eyes are the only near-black paint on either head, so a figure that
// shows the preview camera its face has dark pixels on both sides of the
// middle of its head; one that turns its back shows none.
TEST_F(GeneratedModels, TheClassPreviewSeesEachCharacterFromTheFront) {
    const Camera3D camera = preview_camera();
    const int w = GetScreenWidth(), h = GetScreenHeight();
    // Projects the corners of a 0.3-wide box from 1.45 to 1.75 high, where the head is. Screen y
    // grows downward, but glReadPixels rows start at the bottom, so h minus y gives row indices
    // and top ends up larger than bottom.
    const Vector2 head_top_left = GetWorldToScreenEx({-0.15f, 1.75f, 0.0f}, camera, w, h);
    const Vector2 head_bottom_right = GetWorldToScreenEx({0.15f, 1.45f, 0.0f}, camera, w, h);
    const int left = static_cast<int>(head_top_left.x), right = static_cast<int>(head_bottom_right.x);
    const int top = h - static_cast<int>(head_top_left.y), bottom = h - static_cast<int>(head_bottom_right.y);
    for (const char* file : kCharacters) {
        SCOPED_TRACE(file);
        Loaded character(file);
        const std::vector<unsigned char> pixels = render(character.model, camera);
        int figure = 0, dark_left = 0, dark_right = 0;
        for (int y = bottom; y < top; y++) {
            for (int x = left; x < right; x++) {
                const unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] != kBackdrop.r || p[1] != kBackdrop.g || p[2] != kBackdrop.b) figure++;
                // Near-black pixels are split at the screen's middle column. More than 20 on each
                // side means both eyes face the camera.
                if (std::max({p[0], p[1], p[2]}) < 60) (x < w / 2 ? dark_left : dark_right)++;
            }
        }
        EXPECT_GT(figure, (right - left) * (top - bottom) / 2) << "the head fills its part of the picture";
        EXPECT_GT(dark_left, 20);
        EXPECT_GT(dark_right, 20);
    }
}

// Far chunks drawn with fewer triangles leave the picture as the full meshes
// draw it: no crack to see the backdrop through, hardly a pixel changed (the
// skyline moves by a few pixels at most).
TEST_F(GeneratedModels, TerrainByDistanceLooksLikeTheFullMeshWithFewerTriangles) {
    Loaded terrain("terrain.glb");
    // Prepares the terrain for terrain_lod_draw. terrain_lod_release at the end ends that use.
    terrain_lod_prepare(terrain.model);
    const int w = GetScreenWidth(), h = GetScreenHeight();
    struct View {
        const char* what;
        Vector3 position, target;
    } views[] = {
        {"behind a player on the flat ground", {0.0f, 53.0f, 6.0f}, {0.0f, 51.0f, -10.0f}},
        {"across the hills from their edge", {-150.0f, 85.0f, -150.0f}, {0.0f, 55.0f, 0.0f}},
        {"down on the hills from above", {120.0f, 110.0f, 120.0f}, {60.0f, 50.0f, 40.0f}},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.what);
        const Camera3D camera = perspective_camera(view.position, view.target, 60.0f);
        const std::vector<unsigned char> full = render(terrain.model, camera);
        std::vector<unsigned char> by_distance(full.size());
        BeginDrawing();
        ClearBackground(kBackdrop);
        // Draws by distance into the same-sized view and reads it back before the swap. The
        // returned count is compared with the full-detail count below.
        const int drawn = terrain_lod_draw(terrain.model, camera, WHITE, w, h);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, by_distance.data());
        EndDrawing();
        // A view of a hundred times the pixels picks full detail everywhere.
        BeginDrawing();
        // Drawn only to get a count. The picture is never read.
        const int at_full_detail = terrain_lod_draw(terrain.model, camera, WHITE, 100 * w, 100 * h);
        EndDrawing();

        // A pixel counts as changed when any of its channels differs by more than 24. Ground
        // counts every non-backdrop pixel of the full picture.
        int changed = 0, ground = 0;
        for (size_t i = 0; i < full.size(); i += 4) {
            ground += !is_backdrop(full, i / 4);
            int most = 0;
            for (int k = 0; k < 3; k++) most = std::max(most, std::abs(full[i + k] - by_distance[i + k]));
            changed += most > 24;
        }
        // Cracks are measured against the full mesh's own count, so only cracks the distance
        // levels add can fail the test.
        const int holes = crack_pixels(by_distance, w, h), holes_full = crack_pixels(full, w, h);
        EXPECT_GT(ground, w * h / 3);
        EXPECT_LE(holes, holes_full) << holes << " of " << ground;
        EXPECT_LE(changed, ground / 100) << changed << " of " << ground;
        // The distance levels must draw less than 60% of what full detail draws.
        EXPECT_LT(drawn, at_full_detail * 6 / 10) << drawn << " of " << at_full_detail;
    }
    terrain_lod_release();
}

// The longest class description in the language in use.
const char* longest_description() {
    // "Longest" means widest when measured at size 18 in the current language, not the most
    // characters.
    const char* longest = tr(CLASSES[0].description);
    for (const CharacterClass& c : CLASSES) {
        if (MeasureText(tr(c.description), 18) > MeasureText(longest, 18)) longest = tr(c.description);
    }
    return longest;
}

// The class dots' top, which the description never reaches down to.
int class_dots_top(int h) { return h - 158; }

// For languages 1 and 2 and three window sizes, every line of the longest description must fit
// within w - 48. Its top must lie at or below h/2 - 40 plus the wait indicator's height, and its
// bottom at or above h - 158. At 800 x 600, for example, the top is at least 260 plus the
// indicator and the bottom at most 442.
TEST_F(GeneratedModels, WhileTheModelDownloadsItsDescriptionStandsWholeBelowTheDownloadAboveTheDots) {
    language_init(QUILLMERE_CATALOGS);
    for (int language : {1, 2}) {
        language_apply(language);
        for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{1920, 1080}}) {
            SCOPED_TRACE(std::string(language_current()) + " at " + std::to_string(w) + " x " + std::to_string(h));
            const CharSelectLayout layout = char_select_layout(w, h, longest_description(), nullptr);
            ASSERT_FALSE(layout.lines.empty());
            for (const std::string& line : layout.lines) EXPECT_LE(MeasureText(line.c_str(), layout.font), w - 48);
            EXPECT_GE(layout.description.y, h / 2 - 40 + wait_indicator_height());
            EXPECT_LE(layout.description.y + layout.description.height, class_dots_top(h));
        }
    }
    // Restores language 1 so later tests start in the same language.
    language_apply(1);
}

// The layout is given each figure's bounds, and the description must then keep out of the
// rectangle around every pixel the preview figure can cover.
TEST_F(GeneratedModels, TheClassDescriptionStaysClearOfThePreviewFigureAtEveryWindowSize) {
    language_init(QUILLMERE_CATALOGS);
    const struct {
        int w, h;
    } sizes[] = {{800, 600}, {1024, 768}, {1920, 1080}};
    for (int language : {1, 2}) {
        language_apply(language);
        const char* longest = longest_description();
        for (const char* file : kCharacters) {
            Loaded loaded(file);
            const BoundingBox bounds = GetModelBoundingBox(loaded.model);
            for (const auto& size : sizes) {
                SCOPED_TRACE(std::string(file) + " in " + language_current() + " at " + std::to_string(size.w) + " x " +
                             std::to_string(size.h));
                const CharSelectLayout layout = char_select_layout(size.w, size.h, longest, &bounds);
                EXPECT_LE(layout.description.y + layout.description.height, class_dots_top(size.h));
                // The figure as the preview turns it, every 15 degrees at once.
                const std::vector<bool> figure = drawn_pixels(size.w, size.h, [&] {
                    BeginMode3D(preview_camera());
                    // 24 copies at 0, 15, …, 345 degrees in one picture give the union of the
                    // poses the turning preview shows.
                    for (float angle = 0.0f; angle < 360.0f; angle += 15.0f) {
                        DrawModelEx(loaded.model, Vector3{}, Vector3{0.0f, 1.0f, 0.0f}, angle,
                                    Vector3{1.0f, 1.0f, 1.0f}, WHITE);
                    }
                    EndMode3D();
                });
                const std::vector<bool> text =
                    drawn_pixels(size.w, size.h, [&] { char_select_draw_description(layout); });
                // Starting at left = w and right = -1 means the first figure pixel sets both.
                // ASSERT_GE(right, left) then fails if nothing was drawn.
                int left = size.w, right = -1, top = size.h, bottom = -1, text_pixels = 0;
                for (int y = 0; y < size.h; y++) {
                    for (int x = 0; x < size.w; x++) {
                        const size_t i = static_cast<size_t>(y) * size.w + x;
                        text_pixels += text[i];
                        if (!figure[i]) continue;
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
                }
                ASSERT_GE(right, left);
                // More than 200 text pixels ensures the description was actually drawn, so finding
                // none inside the figure's rectangle means something.
                EXPECT_GT(text_pixels, 200);
                int inside = 0;
                for (int y = top; y <= bottom; y++) {
                    for (int x = left; x <= right; x++) inside += text[static_cast<size_t>(y) * size.w + x];
                }
                EXPECT_EQ(inside, 0) << "figure " << left << ".." << right << " x " << top << ".." << bottom;
            }
        }
    }
    // Restores language 1 for the tests that follow.
    language_apply(1);
}
