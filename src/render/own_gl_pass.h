// The bracket around the client's own GL drawing between raylib's batched
// draws, and the vertex array object those passes bind. Render thread.
#pragma once

// Flushes raylib's batch and binds the client's vertex array object; on
// destruction unbinds it and puts back the state raylib relies on.
class OwnGlPass {
public:
    OwnGlPass();
    ~OwnGlPass();
    OwnGlPass(const OwnGlPass&) = delete;
    OwnGlPass& operator=(const OwnGlPass&) = delete;
};
// Creates the vertex array object own passes bind (once, after the window opened).
void own_gl_init();
void own_gl_release();
