#version 330 core

uniform mat4 matrix;

in vec3 position;
in vec2 uv;

out vec2 fragment_uv;

void main() {
    gl_Position = matrix * vec4(position, 1.0);
    fragment_uv = uv;
}
