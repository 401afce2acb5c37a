#version 330 core

// Blocks and item icons: the atlas tile in uv.xy, ambient occlusion in uv.z
// (0 = open) and block light in uv.w (0 = none).
uniform mat4 matrix;
uniform vec3 camera;
uniform float fog_distance;
uniform int ortho;

in vec3 position;
in vec3 normal;
in vec4 uv;

out vec2 fragment_uv;
out float fragment_ao;
out float fragment_light;
out float diffuse;
out float fog_factor;
out float fog_height;

const float PI = 3.14159265;
const vec3 LIGHT_DIRECTION = normalize(vec3(-0.6, 1.0, 0.8));

void main() {
    gl_Position = matrix * vec4(position, 1.0);
    fragment_uv = uv.xy;
    fragment_ao = 1.0 - 0.6 * clamp(uv.z, 0.0, 1.0);
    fragment_light = clamp(uv.w, 0.0, 1.0);
    diffuse = max(0.0, dot(normalize(normal + vec3(0.0, 0.0001, 0.0)), LIGHT_DIRECTION));
    // Icons (ortho) and a fog distance left at 0 mean no fog at all.
    if (ortho != 0 || fog_distance <= 0.0) {
        fog_factor = 0.0;
        fog_height = 0.5;
    } else {
        vec3 to_vertex = position - camera;
        fog_factor = pow(clamp(length(to_vertex) / fog_distance, 0.0, 1.0), 4.0);
        fog_height = (atan(to_vertex.y, length(to_vertex.xz)) + PI / 2.0) / PI;
    }
}
