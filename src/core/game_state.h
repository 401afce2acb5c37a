// The one game state record, the sizes of its fields, and who of its players the list shows.
#pragma once

#include <string>
#include <vector>

inline constexpr int PLAYER_CAPACITY = 128;
// The network samples of a remote player kept for its playback.
inline constexpr int PLAYER_SAMPLE_CAPACITY = 8;
inline constexpr int HOTBAR_SIZE = 9;
inline constexpr int INVENTORY_SIZE = 36;
inline constexpr int CHAT_TEXT_SIZE = 256;
inline constexpr int NAME_SIZE = 32;
inline constexpr int HOST_TEXT_SIZE = 256;
inline constexpr int TOKEN_SIZE = 256;
inline constexpr int DEFAULT_GAME_PORT = 25566;
// Height of the flat ground: a falling player stops there.
inline constexpr float GROUND_HEIGHT = 50.0f;
// How far above the ground the local player is put back (session start, the
// server, a move into a block), to fall.
inline constexpr float BACK_ON_THE_GROUND = 2.0f;
// The local player's eye above the ground its feet stand on.
inline constexpr float EYE_HEIGHT = 1.6f;

struct HeightGrid;

struct PlayerState {
    float x, y, z;
    float yaw;    // radians
    float pitch;  // radians, positive looks up
    float time;   // window clock when a network sample arrived
};

// A remote player's playback sample: the shown pose glides to it from the one
// before by `shown_at` (window clock).
struct PlayerSample {
    PlayerState pose;  // time: when it arrived
    float shown_at;
};

struct Player {
    int id;
    char name[NAME_SIZE];
    bool named;              // the game server gave the name (else "player<id>")
    PlayerState state;       // pose shown this frame
    PlayerState from_state;  // older of the two newest network samples
    PlayerState to_state;    // newest network sample
    // Recent samples, oldest first, spaced on the window clock by the average
    // gap between arrivals, not the arrivals.
    PlayerSample samples[PLAYER_SAMPLE_CAPACITY];
    int sample_count;
    float average_gap;  // running average of the time between arrivals
};

struct InventorySlot {
    int item;
    int count;  // the slot is empty when count <= 0
};

// The window and what the player has chosen to see and do in it.
struct ViewState {
    int width;   // of the area being drawn, in render pixels
    int height;
    int scale_factor;  // render pixels per screen pixel
    int view_player;   // whose eyes the main view uses
    int inset_player;  // who the inset view shows; 0: no inset
    int third_person;
    int show_fps;
    int show_hitboxes;
    int show_player_list;  // while its key is held
    int player_list_page;  // turned by the wheel while the list shows
    int menu_open;
    int inventory_open;
    int chat_open;
    char chat_buffer[CHAT_TEXT_SIZE];
    int hotbar_slot;
    int fly_mode;
};

// Who the player is and which game server a session talks to.
struct SessionState {
    int online;
    char server_addr[HOST_TEXT_SIZE];
    int server_port;
    int logged_in;
    char session_token[TOKEN_SIZE];
    char username[NAME_SIZE];
    char selected_class[NAME_SIZE];
};

// The shared world: the players, the inventory, the day and the terrain.
struct WorldState {
    Player players[PLAYER_CAPACITY];  // slot 0 is the local player
    int player_count;
    InventorySlot inventory[INVENTORY_SIZE];
    int day_seconds;
    double day_clock_offset;  // the game server's day clock minus the window clock
    int terrain_ready;
    const HeightGrid* terrain_heights;  // the terrain's surface; null: the flat ground alone
};

struct GameModel {
    ViewState view;
    SessionState session;
    WorldState world;
};

// A name of the player list: as the server gave it, and whether it is one's own.
struct ListedPlayer {
    std::string name;
    bool self;
};

// The players the server has named, and the local player (slot 0), sorted by
// name without regard to case.
std::vector<ListedPlayer> player_list_entries(const WorldState& world);

// The one game state record; touched only by the render thread.
extern GameModel model;
extern GameModel* const g;
