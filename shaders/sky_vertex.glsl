#version 330 core

uniform mat4 matrix;

in vec3 position;
in vec3 normal;
in vec4 uv;

out vec2 fragment_uv;
out float shade;

void main() {
    gl_Position = matrix * vec4(position, 1.0);
    fragment_uv = uv.xy;
    shade = 0.9 + 0.1 * clamp(-normal.y, 0.0, 1.0);
}
