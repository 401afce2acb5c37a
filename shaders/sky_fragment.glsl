#version 330 core

// The sky texture runs through the day from left to right and from the
// horizon (bottom) to the zenith (top).
uniform sampler2D sampler;
uniform float timer;

in vec2 fragment_uv;
in float shade;

out vec4 frag_color;

void main() {
    vec2 lookup = vec2(timer, fragment_uv.t);
    frag_color = vec4(texture(sampler, lookup).rgb * shade, 1.0);
}
