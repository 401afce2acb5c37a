/* A game controller for the scenarios, preloaded into the client
 * (LD_PRELOAD): once the client's SDL runs its game controllers, a thread of
 * its own reads lines from the FIFO that QUILLMERE_TEST_PAD names and plays
 * them on an SDL virtual joystick, which SDL's controller database takes as
 * a game controller:
 *   attach NAME    plugs the pad in
 *   button B 0|1   releases or presses SDL's game controller button B
 *   axis A VALUE   moves SDL's game controller axis A (-32768..32767)
 *   detach         pulls the pad out
 * A button line is done once SDL has queued its event, so a press and its
 * release reach the client however slow its frames are (SDL reads a virtual
 * pad's state once a frame, and would miss both within one).
 * The machines have no pad of their own; this one comes and goes as a real
 * one does, through SDL's own joystick events. */
#include <SDL2/SDL.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int buttons_queued;

static int count_buttons(void* unused, SDL_Event* event) {
    (void)unused;
    if (event->type == SDL_CONTROLLERBUTTONDOWN || event->type == SDL_CONTROLLERBUTTONUP) buttons_queued++;
    return 1;
}

// Waits, at most five seconds, until SDL has queued one more button event than `before`.
static void wait_for_button(int before) {
    for (int i = 0; i < 500 && atomic_load(&buttons_queued) == before; i++) usleep(10000);
}

static void play(FILE* commands) {
    char line[256];
    int index = -1;
    SDL_Joystick* pad = NULL;
    while (fgets(line, sizeof line, commands)) {
        line[strcspn(line, "\n")] = '\0';
        int which = 0, value = 0;
        if (strncmp(line, "attach ", 7) == 0 && !pad) {
            static char name[128];
            snprintf(name, sizeof name, "%s", line + 7);
            SDL_VirtualJoystickDesc desc;
            SDL_zero(desc);
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = name;
            index = SDL_JoystickAttachVirtualEx(&desc);
            pad = index >= 0 ? SDL_JoystickOpen(index) : NULL;
            // Buttons count once the client's window library has opened it as a game controller.
            for (int i = 0; pad && i < 500 && !SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(pad)); i++) {
                usleep(10000);
            }
            fprintf(stderr, "[virtual_pad] attach %s: %s\n", name, pad ? "ok" : SDL_GetError());
        } else if (strcmp(line, "detach") == 0 && pad) {
            const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
            SDL_JoystickClose(pad);
            pad = NULL;
            for (int i = 0; i < SDL_NumJoysticks(); i++) {
                if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
            }
            fprintf(stderr, "[virtual_pad] detach\n");
        } else if (sscanf(line, "button %d %d", &which, &value) == 2 && pad) {
            const int before = atomic_load(&buttons_queued);
            SDL_JoystickSetVirtualButton(pad, which, (Uint8)value);
            wait_for_button(before);
        } else if (sscanf(line, "axis %d %d", &which, &value) == 2 && pad) {
            SDL_JoystickSetVirtualAxis(pad, which, (Sint16)value);
        }
    }
}

static void* run(void* unused) {
    (void)unused;
    while (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) usleep(20000);
    SDL_AddEventWatch(count_buttons, NULL);
    FILE* commands = fopen(getenv("QUILLMERE_TEST_PAD"), "r");
    if (commands) {
        play(commands);
        fclose(commands);
    }
    return NULL;
}

__attribute__((constructor)) static void start(void) {
    if (!getenv("QUILLMERE_TEST_PAD")) return;
    pthread_t thread;
    if (pthread_create(&thread, NULL, run, NULL) == 0) pthread_detach(thread);
}
