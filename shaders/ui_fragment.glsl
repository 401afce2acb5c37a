#version 330 core

uniform vec4 color;

out vec4 frag_color;

void main() {
    frag_color = color;
}
