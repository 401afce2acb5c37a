// A terrain mesh for the tests, as the model loader holds one.
#pragma once

#include <raylib.h>

#include <functional>
#include <vector>

// A heightfield grid as the model loader holds one: `cells` x `cells` cells
// of `step` units from (x0, z0), two triangles a cell, counter-clockwise seen
// from above, every vertex coloured by its index.
struct HeightField {
    std::vector<float> vertices;
    std::vector<unsigned char> colors;
    std::vector<unsigned short> indices;
    Mesh mesh = {};

    HeightField(int cells, float step, float x0, float z0, const std::function<float(float, float)>& height) {
        const int side = cells + 1;
        for (int j = 0; j < side; j++) {
            for (int i = 0; i < side; i++) {
                const float x = x0 + i * step, z = z0 + j * step;
                vertices.insert(vertices.end(), {x, height(x, z), z});
                const int v = j * side + i;
                colors.insert(colors.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), 0, 255});
            }
        }
        for (int j = 0; j < cells; j++) {
            for (int i = 0; i < cells; i++) {
                const auto a = static_cast<unsigned short>(j * side + i), b = static_cast<unsigned short>(a + side);
                indices.insert(indices.end(), {a, b, static_cast<unsigned short>(a + 1), static_cast<unsigned short>(a + 1),
                                               b, static_cast<unsigned short>(b + 1)});
            }
        }
        mesh.vertexCount = side * side;
        mesh.triangleCount = cells * cells * 2;
        mesh.vertices = vertices.data();
        mesh.colors = colors.data();
        mesh.indices = indices.data();
    }
};
