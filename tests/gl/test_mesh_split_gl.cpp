// A terrain whose one primitive has far more vertices than 16-bit indices
// reach, as the model loader brings it in: raylib cuts its 32-bit indices
// down, and the mesh is rebuilt from the file's own.
#include "camera.h"
#include "gl_helpers.h"
#include "mesh_split.h"

#include <cmath>
#include <cstdlib>
#include <external/cgltf.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <raylib.h>
#include <string>
#include <vector>

namespace {

constexpr int kQuads = 200;  // 160,000 vertices

class WideMesh : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/quillmere_wide_mesh_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        const std::string command = "python3 tools/gen_models.py --wide-terrain " + std::to_string(kQuads) + " " +
                                    dir_ + "/wide.glb";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static std::string path() { return dir_ + "/wide.glb"; }
    static inline std::string dir_;
};

// The ground seen from straight above, read back: how many pixels show it.
int ground_pixels(const Model& model) {
    const Camera3D camera =
        perspective_camera(Vector3{0.0f, 48.4f + 100.0f, 0.01f}, Vector3{0.0f, 48.4f, 0.0f}, 60.0f);
    const std::vector<unsigned char> pixels = render_model(model, camera, BLACK);
    int green = 0;
    for (size_t p = 0; p < pixels.size(); p += 4) green += pixels[p + 1] > 100 && pixels[p] < 100;
    return green;
}

}  // namespace

TEST_F(WideMesh, IsDrawnWholeFromPiecesThatSixteenBitIndicesAddress) {
    Model model = LoadModel(path().c_str());
    ASSERT_EQ(model.meshCount, 1);
    const int material = model.meshMaterial[0];
    const int cut_down = ground_pixels(model);

    cgltf_options options = {};
    cgltf_data* data = nullptr;
    ASSERT_EQ(cgltf_parse_file(&options, path().c_str(), &data), cgltf_result_success);
    ASSERT_EQ(cgltf_load_buffers(&options, data, path().c_str()), cgltf_result_success);
    EXPECT_EQ(mesh_split_wide(&model, *data), 1);
    cgltf_free(data);

    ASSERT_EQ(model.meshCount, 3);
    int triangles = 0;
    double area = 0.0;
    for (int m = 0; m < model.meshCount; m++) {
        const Mesh& mesh = model.meshes[m];
        EXPECT_LE(mesh.vertexCount, MESH_PIECE_MAX_VERTICES);
        EXPECT_NE(mesh.vaoId, 0u) << "piece " << m << " is not uploaded";
        EXPECT_EQ(model.meshMaterial[m], material);
        ASSERT_NE(mesh.colors, nullptr);
        ASSERT_NE(mesh.normals, nullptr);
        triangles += mesh.triangleCount;
        for (int t = 0; t < mesh.triangleCount; t++) {
            const float* a = mesh.vertices + 3 * mesh.indices[3 * t];
            const float* b = mesh.vertices + 3 * mesh.indices[3 * t + 1];
            const float* c = mesh.vertices + 3 * mesh.indices[3 * t + 2];
            area += 0.5 * std::abs((b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]));
        }
    }
    EXPECT_EQ(triangles, 2 * kQuads * kQuads);
    EXPECT_NEAR(area, kQuads * kQuads, 1.0);

    // From above, the whole ground fills the view; cut down, it did not.
    const int whole = ground_pixels(model);
    EXPECT_GT(whole, GetScreenWidth() * GetScreenHeight() * 95 / 100);
    EXPECT_LT(cut_down, whole / 2);
    UnloadModel(model);
}
