/*
 * Tests item icon geometry: two plain tests check buffer sizes and atlas tile choice without
 * drawing, and the ItemIcons fixture draws icons with the block program and the texture atlas into
 * a 1024 x 768 frame, reads the pixels back and reduces them to the bounding box of lit pixels.
 * SetUp has to run before draw_icons, because it loads every program and the atlas texture that
 * the drawing binds, and TearDown deletes both. The drawing tests compare these boxes for width,
 * overlap and covered area, and one also checks the GL state left behind after drawing.
 */
#include "item_shapes.h"
#include "matrix.h"
#include "own_gl_pass.h"
#include "png_images.h"
#include "shaders.h"

#include "gl_helpers.h"

#include <gtest/gtest.h>
#include <raylib.h>
#include <vector>

namespace {

// Bounding box of lit pixels in read-back coordinates, where glReadPixels returns the bottom row
// first, so bottom is the smallest y. The edges start inverted so that the first lit pixel sets
// all four; right stays -1 when no pixel is lit, and empty() tests exactly that.
struct Box {
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
    bool empty() const { return right < 0; }
};

// Draws item icons with the shipped block program and the shipped atlas,
// the way the backpack grid does, and reads the picture back.
class ItemIcons : public testing::Test {
protected:
    void SetUp() override {
        // Fills programs_ indexed by the SHADER_* constants; draw_icons later takes
        // programs_[SHADER_BLOCK] from it.
        shaders_load_all(programs_);
        glGenTextures(1, &atlas_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The atlas texture has to be bound on unit 0 at this point, so that the PNG loaded next
        // lands in atlas_ with nearest filtering.
        load_png_texture("textures/texture.png");
    }
    void TearDown() override {
        glDeleteTextures(1, &atlas_);
        for (ShaderAttribs& p : programs_) glDeleteProgram(p.program);
    }

    // Each pair is an item id and the horizontal offset given to set_matrix_item_at. All items are
    // drawn in order into one cleared frame, and the box covers everything lit, so several items
    // yield one combined box.
    Box draw_icons(std::initializer_list<std::pair<int, float>> items) {
        OwnGlPass pass;
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        const ShaderAttribs& block = programs_[SHADER_BLOCK];
        glUseProgram(block.program);
        glUniform3f(block.camera, 0, 0, 5);
        // Sampler 0 matches GL_TEXTURE0, the unit the atlas is bound to just below.
        glUniform1i(block.sampler, 0);
        glUniform1f(block.timer, 0.5f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        for (auto [item, ox] : items) {
            float m[16];
            set_matrix_item_at(m, W, H, 1, ox, 0.35f);
            glUniformMatrix4fv(block.matrix, 1, GL_FALSE, m);
            // Ids 17 to 23 inclusive go through the plant buffer and draw_plant, and every other
            // id through the cube path; the same range test picks the draw call below. Each buffer
            // is deleted right after its draw.
            GLuint buffer = item >= 17 && item <= 23 ? gen_plant_buffer(0, 0, 0, 0.5f, item)
                                                      : gen_cube_buffer(0, 0, 0, 0.5f, item);
            if (item >= 17 && item <= 23) {
                draw_plant(&block, buffer);
            } else {
                draw_cube(&block, buffer);
            }
            del_buffer(buffer);
        }
        // Four bytes per pixel; the vector is refilled with zeros before each read.
        pixels_.assign(W * H * 4, 0);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        Box box;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const unsigned char* p = &pixels_[(y * W + x) * 4];
                // A pixel counts as lit when R+G+B is above 30, so the black clear colour never
                // counts. For example (10,10,10) sums to 30 and is left out, while (11,10,10) is
                // included.
                if (p[0] + p[1] + p[2] > 30) {
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.bottom = std::min(box.bottom, y);
                    box.top = std::max(box.top, y);
                }
            }
        }
        return box;
    }

    // The same size goes to glViewport and set_matrix_item_at, which keeps the pixel box in step
    // with the matrix.
    static constexpr int W = 1024, H = 768;
    ShaderAttribs programs_[SHADER_PROGRAM_COUNT];
    GLuint atlas_ = 0;
    std::vector<unsigned char> pixels_;
};

}  // namespace

// buffer_size must give 1440 for a cube and 960 for a plant whatever the position, the size (zero
// included) or the item id.
TEST(ItemBuffers, HaveFixedSizesWhateverTheArguments) {
    for (float size : {0.0f, 0.5f, 7.0f}) {
        GLuint cube = gen_cube_buffer(1, 2, 3, size, 5);
        GLuint plant = gen_plant_buffer(-1, 0, 9, size, 300);
        EXPECT_EQ(buffer_size(cube), 1440);
        EXPECT_EQ(buffer_size(plant), 960);
        del_buffer(cube);
        del_buffer(plant);
    }
}

// item_face_tile takes an item and a face index; item 1 maps to a different tile per face, and the
// negative item -4 gives tile 0.
TEST(ItemBuffers, FacesUseTheItemsAtlasTiles) {
    EXPECT_EQ(item_face_tile(3, 0), 3);
    EXPECT_EQ(item_face_tile(1, 2), 1);   // grass: green top
    EXPECT_EQ(item_face_tile(1, 0), 16);  // grass side
    EXPECT_EQ(item_face_tile(1, 3), 8);   // dirt below
    EXPECT_EQ(item_face_tile(-4, 0), 0);
}

TEST_F(ItemIcons, ACubeIconIsVisibleAndLeavesNoAttributeArrayEnabled) {
    Box box = draw_icons({{3, 0.0f}});
    ASSERT_FALSE(box.empty());
    EXPECT_NEAR(box.right - box.left, 45, 4);  // 0.5 x sqrt(2) units at 64 pixels a unit
    // Every attribute index up to the implementation maximum must report disabled after drawing.
    GLint max_attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &max_attributes);
    {
        OwnGlPass pass;
        for (int i = 0; i < max_attributes; i++) {
            // Starting at 1 means a query that writes nothing still fails the check.
            GLint enabled = 1;
            glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            EXPECT_EQ(enabled, 0) << "attribute " << i;
        }
    }
    // No array buffer may stay bound and no GL error may be pending after the draw.
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ItemIcons, NeighbouringIconsDoNotOverlap) {
    // Each icon is drawn in its own frame, with the second moved right by this offset; the first
    // box's right edge must lie left of the second's left edge.
    const float step = 0.11f;
    Box first = draw_icons({{4, 0.0f}});
    Box second = draw_icons({{5, step}});
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_LT(first.right, second.left);
}

TEST_F(ItemIcons, APlantIconShowsItsSpriteOnly) {
    // Item 19 falls in the 17 to 23 range and is drawn as a plant; cube item 3 is drawn in a
    // separate frame for comparison.
    Box plant = draw_icons({{19, 0.0f}});
    Box cube = draw_icons({{3, 0.0f}});
    ASSERT_FALSE(plant.empty());
    // The cut-out sprite covers less than the solid cube's outline.
    EXPECT_LT((plant.right - plant.left) * (plant.top - plant.bottom),
              (cube.right - cube.left) * (cube.top - cube.bottom));
}
