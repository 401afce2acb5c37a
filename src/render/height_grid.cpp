#include "height_grid.h"

#include <algorithm>
#include <cmath>
#include <raymath.h>

namespace {

// Samples on a triangle's edge belong to it: neighbouring triangles, and
// neighbouring meshes, leave no sample between them uncovered.
constexpr float EDGE_TOLERANCE = 1.0e-4f;
// Triangles whose shadow on the ground is thinner than this stand upright:
// they lie over no sample of their own.
constexpr float UPRIGHT_AREA = 1.0e-9f;

// `visit` gets the corners, placed by `transform`, of each triangle whose
// corners are all in the mesh.
template <typename Visit>
void each_triangle(const Mesh& mesh, const Matrix& transform, Visit visit) {
    if (!mesh.vertices) return;
    const auto corner = [&](int i) {
        const float* v = mesh.vertices + 3 * i;
        return Vector3Transform(Vector3{v[0], v[1], v[2]}, transform);
    };
    for (int t = 0; t < mesh.triangleCount; t++) {
        int at[3] = {3 * t, 3 * t + 1, 3 * t + 2};
        if (mesh.indices) {
            for (int& i : at) i = mesh.indices[i];
        }
        if (std::max({at[0], at[1], at[2]}) >= mesh.vertexCount) continue;
        const Vector3 a = corner(at[0]), b = corner(at[1]), c = corner(at[2]);
        if (std::isfinite(a.x + a.y + a.z + b.x + b.y + b.z + c.x + c.y + c.z)) visit(a, b, c);
    }
}

// Twice the signed area of (a, b, p) seen from above.
float edge(const Vector3& a, const Vector3& b, float px, float pz) {
    return (b.x - a.x) * (pz - a.z) - (px - a.x) * (b.z - a.z);
}

// Raises every sample under the triangle to its surface there.
void sample_triangle(HeightGrid* grid, const Vector3& a, const Vector3& b, const Vector3& c) {
    const float area = edge(a, b, c.x, c.z);
    if (std::fabs(area) < UPRIGHT_AREA) return;
    const auto first = [&](float lowest, float origin, int count) {
        return std::clamp(static_cast<int>(std::ceil((lowest - origin) / grid->spacing - EDGE_TOLERANCE)), 0, count);
    };
    const auto last = [&](float highest, float origin, int count) {
        return std::clamp(static_cast<int>(std::floor((highest - origin) / grid->spacing + EDGE_TOLERANCE)), -1,
                          count - 1);
    };
    const int i0 = first(std::min({a.x, b.x, c.x}), grid->origin_x, grid->columns);
    const int i1 = last(std::max({a.x, b.x, c.x}), grid->origin_x, grid->columns);
    const int j0 = first(std::min({a.z, b.z, c.z}), grid->origin_z, grid->rows);
    const int j1 = last(std::max({a.z, b.z, c.z}), grid->origin_z, grid->rows);
    for (int j = j0; j <= j1; j++) {
        const float pz = grid->origin_z + static_cast<float>(j) * grid->spacing;
        for (int i = i0; i <= i1; i++) {
            const float px = grid->origin_x + static_cast<float>(i) * grid->spacing;
            const float wa = edge(b, c, px, pz) / area;
            const float wb = edge(c, a, px, pz) / area;
            const float wc = 1.0f - wa - wb;
            if (wa < -EDGE_TOLERANCE || wb < -EDGE_TOLERANCE || wc < -EDGE_TOLERANCE) continue;
            float& height = grid->heights[static_cast<size_t>(j) * grid->columns + i];
            height = std::max(height, wa * a.y + wb * b.y + wc * c.y);
        }
    }
}

int samples_across(float extent, float spacing) {
    return std::min(HEIGHT_GRID_MAX_SIDE, static_cast<int>(std::ceil(extent / spacing)) + 1);
}

}  // namespace

HeightGrid height_grid_build(const Mesh* meshes, int mesh_count, const Matrix& transform) {
    float min_x = INFINITY, min_z = INFINITY, max_x = -INFINITY, max_z = -INFINITY;
    for (int m = 0; m < mesh_count; m++) {
        each_triangle(meshes[m], transform, [&](const Vector3& a, const Vector3& b, const Vector3& c) {
            min_x = std::min({min_x, a.x, b.x, c.x});
            max_x = std::max({max_x, a.x, b.x, c.x});
            min_z = std::min({min_z, a.z, b.z, c.z});
            max_z = std::max({max_z, a.z, b.z, c.z});
        });
    }
    HeightGrid grid;
    const float widest = std::max(max_x - min_x, max_z - min_z);
    if (!std::isfinite(widest)) return grid;  // no triangle, or one beyond what a float spans
    grid.spacing = std::max(HEIGHT_GRID_SPACING, widest / static_cast<float>(HEIGHT_GRID_MAX_SIDE - 1));
    grid.origin_x = min_x;
    grid.origin_z = min_z;
    grid.columns = samples_across(max_x - min_x, grid.spacing);
    grid.rows = samples_across(max_z - min_z, grid.spacing);
    grid.heights.assign(static_cast<size_t>(grid.columns) * grid.rows, HEIGHT_GRID_NO_SURFACE);
    for (int m = 0; m < mesh_count; m++) {
        each_triangle(meshes[m], transform,
                      [&](const Vector3& a, const Vector3& b, const Vector3& c) { sample_triangle(&grid, a, b, c); });
    }
    return grid;
}

bool height_grid_surface(const HeightGrid& grid, float x, float z, float* y) {
    const float gx = (x - grid.origin_x) / grid.spacing;
    const float gz = (z - grid.origin_z) / grid.spacing;
    // Written so that NaN falls outside.
    if (!(gx >= 0.0f && gz >= 0.0f && gx <= grid.columns - 1 && gz <= grid.rows - 1)) return false;
    const int i = std::min(static_cast<int>(gx), grid.columns - 1);
    const int j = std::min(static_cast<int>(gz), grid.rows - 1);
    const int i_next = std::min(i + 1, grid.columns - 1);
    const int j_next = std::min(j + 1, grid.rows - 1);
    const float fx = gx - static_cast<float>(i), fz = gz - static_cast<float>(j);
    const float* row = grid.heights.data() + static_cast<size_t>(j) * grid.columns;
    const float* next_row = grid.heights.data() + static_cast<size_t>(j_next) * grid.columns;
    const float samples[4] = {row[i], row[i_next], next_row[i], next_row[i_next]};
    const float weights[4] = {(1 - fx) * (1 - fz), fx * (1 - fz), (1 - fx) * fz, fx * fz};
    float sum = 0.0f, weight = 0.0f;
    for (int k = 0; k < 4; k++) {
        if (samples[k] == HEIGHT_GRID_NO_SURFACE) continue;
        sum += weights[k] * samples[k];
        weight += weights[k];
    }
    // A point right at a sample without a surface is off the terrain's edge.
    if (weight < 1.0e-4f) return false;
    *y = sum / weight;
    return true;
}
