// Shared game state, process exit and the per-session frame loop.
#pragma once

#include "util.h"

#include <cstddef>
#include <cstring>
#include <raylib.h>

inline constexpr int PLAYER_CAPACITY = 128;
inline constexpr int HOTBAR_SIZE = 9;
inline constexpr int INVENTORY_SIZE = 36;
inline constexpr int CHAT_TEXT_SIZE = 256;
inline constexpr int NAME_SIZE = 32;
inline constexpr int HOST_TEXT_SIZE = 256;
inline constexpr int TOKEN_SIZE = 256;
inline constexpr int DEFAULT_GAME_PORT = 25566;

struct PlayerState {
    float x, y, z;
    float yaw;    // radians
    float pitch;  // radians, positive looks up
    float time;   // window clock when a network sample arrived
};

struct Player {
    int id;
    char name[NAME_SIZE];
    PlayerState state;       // pose shown this frame
    PlayerState from_state;  // older of the two newest network samples
    PlayerState to_state;    // newest network sample
};

struct InventorySlot {
    int item;
    int count;  // the slot is empty when count <= 0
};

struct GameModel {
    Player players[PLAYER_CAPACITY];  // slot 0 is the local player
    int player_count;
    int chat_open;
    char chat_buffer[CHAT_TEXT_SIZE];
    int width;
    int height;
    int view_player;
    int inset_player;
    int fly_mode;
    int hotbar_slot;
    int scale_factor;
    InventorySlot inventory[INVENTORY_SIZE];
    int inventory_open;
    int third_person;
    int online;
    int restart_session;
    char server_addr[HOST_TEXT_SIZE];
    int server_port;
    int day_seconds;
    double day_clock_offset;  // the game server's day clock minus the window clock
    int clock_reset;
    int logged_in;
    char session_token[TOKEN_SIZE];
    char username[NAME_SIZE];
    char selected_class[NAME_SIZE];
    int terrain_ready;
    int show_fps;
    int show_hitboxes;
    int menu_open;
};

// The one game state record; touched only by the render thread.
extern GameModel model;
extern GameModel* const g;

// Bounded copy into a fixed text field: always NUL-terminated, cut to capacity - 1.
template <std::size_t N>
void copy_text(char (&dest)[N], const char* src) {
    std::size_t n = src ? std::strlen(src) : 0;
    if (n > N - 1) n = N - 1;
    if (n) std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Ends the process with `status` from any thread: flushes the standard streams
// and skips static destructors, so joinable threads cannot turn it into an abort.
[[noreturn]] void fatal_exit(int status);
// perror(step) on standard error, then fatal_exit(1).
[[noreturn]] void fatal_perror(const char* step);

// --- Frame loop ------------------------------------------------------------

// Per-session timers of the frame loop; zeroed at every session start.
struct SessionTimers {
    FpsCounter fps;
    double send_timer;
    double previous_frame_time;
};

enum class FrameLoopEnd { CloseRequested, RestartSession };

struct OverlayResources;

// Runs frames until the window is asked to close or a new session is wanted.
FrameLoopEnd app_run_frame_loop(SessionTimers* timers, const OverlayResources& overlays);
// Releases what the frame loop created on the GPU (before the window closes).
void app_release();

// Longest frame time handed to movement.
inline constexpr float MAX_FRAME_TIME = 0.2f;
// Frame time for movement: the clock difference held within 0..MAX_FRAME_TIME.
float frame_time_step(double previous, double now);
// Keeps view_player and inset_player inside the player table.
void wrap_view_indices(GameModel* m);
// Pitch the view direction is held within (the stored pitch may reach further).
inline constexpr float VIEW_PITCH_LIMIT = 1.5707964f - 0.001f;
// Camera of a view from player state `p`: at the eye in first person, 5 units
// behind and 2 above it in third person.
Camera3D view_camera(const PlayerState& p, int third_person);
// Least height of a third-person camera above the ground below it.
inline constexpr float CAMERA_ABOVE_GROUND = 0.5f;
// Raises a camera that sits lower than CAMERA_ABOVE_GROUND over `ground_y` by
// moving it along the line to the player's eye.
void keep_camera_above_ground(Camera3D* camera, Vector3 eye, float ground_y);
