// Arbitrary server text through parse_buffer: no crash, no undefined
// behaviour, and the player table and inventory keep their invariants.
#include "app.h"
#include "commands.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double NOW = 10.0;

void check(bool condition) {
    if (!condition) std::abort();
}

void check_invariants() {
    check(model.player_count >= 1 && model.player_count <= PLAYER_CAPACITY);  // slot 0 stays
    for (int i = 0; i < model.player_count; i++) {
        const Player& p = model.players[i];
        check(std::memchr(p.name, '\0', sizeof p.name) != nullptr);
        if (i == 0) continue;
        check(p.to_state.time == static_cast<float>(NOW));
        for (int j = i + 1; j < model.player_count; j++) check(model.players[j].id != p.id);
    }
    for (const InventorySlot& s : model.inventory) check(s.count > 0 || s.item == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(&model, 0, sizeof model);
    model.player_count = 1;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    parse_buffer_at(text.data(), NOW);
    check_invariants();
    return 0;
}
