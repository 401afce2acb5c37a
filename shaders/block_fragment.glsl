#version 330 core

uniform sampler2D sampler;
uniform sampler2D sky_sampler;
uniform float timer;
uniform float daylight;

in vec2 fragment_uv;
in float fragment_ao;
in float fragment_light;
in float diffuse;
in float fog_factor;
in float fog_height;

out vec4 frag_color;

void main() {
    vec4 texel = texture(sampler, fragment_uv);
    if (texel.a < 0.5) {
        discard;  // cut-out plants and glass gaps
    }
    // A daylight left at 0 means nobody drives the day: light as at noon.
    float day = daylight > 0.0 ? daylight : 1.0;
    float light = (0.5 + 0.5 * diffuse) * day + fragment_light;
    vec3 color = texel.rgb * min(light, 1.0) * fragment_ao;
    vec3 sky = texture(sky_sampler, vec2(timer, fog_height)).rgb;
    frag_color = vec4(mix(color, sky, fog_factor), 1.0);
}
