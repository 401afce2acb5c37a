// Arbitrary server bytes through the receive queue and parse_buffer, as the
// client takes them in: no crash, no undefined behaviour, and the player
// table and inventory keep their invariants, every position a finite one
// within the world's bounds.
#include "client_internal.h"
#include "fuzz_checks.h"
#include "game_state.h"
#include "server_lines.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double NOW = 10.0;
// Small, so that full queues and overlong lines come up too.
constexpr int QUEUE_SIZE = 512;
constexpr float WORLD_EXTENT = 1e6f;

void check_position(const PlayerState& s) {
    for (float v : {s.x, s.y, s.z}) check(std::isfinite(v) && std::fabs(v) <= WORLD_EXTENT);
}

void check_invariants() {
    check(model.world.player_count >= 1 && model.world.player_count <= PLAYER_CAPACITY);  // slot 0 stays
    for (int i = 0; i < model.world.player_count; i++) {
        const Player& p = model.world.players[i];
        check(std::memchr(p.name, '\0', sizeof p.name) != nullptr);
        check_position(p.state);
        check_position(p.from_state);
        check_position(p.to_state);
        if (i == 0) continue;
        check(p.to_state.time == static_cast<float>(NOW));
        check(p.sample_count >= 1 && p.sample_count <= PLAYER_SAMPLE_CAPACITY);
        for (int k = 0; k < p.sample_count; k++) check_position(p.samples[k].pose);
        for (int j = i + 1; j < model.world.player_count; j++) check(model.world.players[j].id != p.id);
    }
    for (const InventorySlot& s : model.world.inventory) check(s.count > 0 || s.item == 0);
}

// False when no complete line was waiting.
bool parse_waiting_lines(ReceiveQueue* q) {
    int length = 0;
    char* text = receive_queue_take_lines(q, &length);
    if (!text) return false;
    check(std::strlen(text) == static_cast<size_t>(length));  // no NUL hides a line
    parse_buffer_at(text, &model.world, NOW);
    std::free(text);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(&model, 0, sizeof model);
    model.world.player_count = 1;
    std::vector<char> storage(QUEUE_SIZE, '\0');
    ReceiveQueue q = {storage.data(), 0, QUEUE_SIZE, false};
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t offset = 0;
    while (offset < size) {
        const int n = static_cast<int>(size - offset < 4095 ? size - offset : 4095);
        const int taken = receive_queue_append(&q, bytes + offset, n).taken;
        offset += static_cast<size_t>(taken);
        // Bytes left over mean a queue full of lines, which the parse empties.
        check(parse_waiting_lines(&q) || taken == n);
    }
    check_invariants();
    return 0;
}
