#version 330 core

uniform sampler2D sampler;
uniform bool is_sign;

in vec2 fragment_uv;

out vec4 frag_color;

void main() {
    vec4 texel = texture(sampler, fragment_uv);
    if (is_sign) {
        // Sign lettering: dark glyphs, nothing around them.
        if (texel.a < 0.5) {
            discard;
        }
        frag_color = vec4(0.1, 0.07, 0.03, 1.0);
    } else {
        // Screen text: white glyphs over a translucent backing.
        frag_color = vec4(texel.rgb, max(texel.a, 0.4));
    }
}
