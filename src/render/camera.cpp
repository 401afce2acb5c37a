#include "camera.h"

#include <algorithm>
#include <cmath>
#include <raymath.h>

namespace {

constexpr float THIRD_PERSON_DISTANCE = 5.0f;
constexpr float THIRD_PERSON_LIFT = 2.0f;

}  // namespace

Camera3D perspective_camera(Vector3 position, Vector3 target, float fovy) {
    return Camera3D{position, target, Vector3{0.0f, 1.0f, 0.0f}, fovy, CAMERA_PERSPECTIVE};
}

bool sphere_in_view(const Camera3D& camera, float aspect, Vector3 centre, float radius) {
    const Vector3 forward = Vector3Normalize(Vector3Subtract(camera.target, camera.position));
    const Vector3 right = Vector3Normalize(Vector3CrossProduct(forward, camera.up));
    const Vector3 up = Vector3CrossProduct(right, forward);
    const Vector3 p = Vector3Subtract(centre, camera.position);
    const float depth = Vector3DotProduct(p, forward);
    if (depth < -radius) return false;
    // A side of the view is the plane |side| = depth * slope: the sphere is
    // beyond it when its centre is more than the radius away from it.
    const float vertical = std::tan(camera.fovy * DEG2RAD / 2);
    const struct {
        float side, slope;
    } sides[2] = {{Vector3DotProduct(p, right), vertical * aspect}, {Vector3DotProduct(p, up), vertical}};
    for (const auto& s : sides) {
        if (std::fabs(s.side) - depth * s.slope > radius * std::sqrt(1 + s.slope * s.slope)) return false;
    }
    return true;
}

Camera3D view_camera(const PlayerState& p, int third_person, float fovy) {
    const float d = third_person ? THIRD_PERSON_DISTANCE : 0.0f;
    const float lift = third_person ? THIRD_PERSON_LIFT : 0.0f;
    // A view straight up or down would be parallel to the camera's up vector,
    // which leaves the view matrix undefined and the world gone.
    const float pitch = std::clamp(p.pitch, -VIEW_PITCH_LIMIT, VIEW_PITCH_LIMIT);
    const Vector3 dir = {std::sin(p.yaw) * std::cos(pitch), std::sin(pitch), std::cos(p.yaw) * std::cos(pitch)};
    return perspective_camera(Vector3{p.x - d * dir.x, p.y - d * dir.y + lift, p.z - d * dir.z},
                              Vector3{p.x + dir.x, p.y + dir.y, p.z + dir.z}, fovy);
}

void keep_camera_above_ground(Camera3D* camera, Vector3 eye, float ground_y) {
    const float floor_y = ground_y + CAMERA_ABOVE_GROUND;
    Vector3& c = camera->position;
    if (c.y >= floor_y) return;
    if (eye.y <= floor_y) {
        c = eye;  // nowhere on the way to the eye clears the ground
        return;
    }
    const float t = (floor_y - c.y) / (eye.y - c.y);
    c = {c.x + (eye.x - c.x) * t, floor_y, c.z + (eye.z - c.z) * t};
}
