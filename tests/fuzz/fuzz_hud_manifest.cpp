// Arbitrary manifest text through the HUD manifest reader: no crash, no
// undefined behaviour, the table keeps its limits and its texts printable.
#include "fuzz_checks.h"
#include "hud_config.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hud_config_reset();
    const std::string text(reinterpret_cast<const char*>(data), size);
    parse_hud_manifest(text.c_str());
    HudElement elements[HUD_MAX_ELEMENTS];
    const int n = hud_get_elements(elements, HUD_MAX_ELEMENTS);
    check(n >= 0 && n <= HUD_MAX_ELEMENTS);
    const int enabled = hud_is_enabled();
    check(enabled == 0 || enabled == 1);
    for (int i = 0; i < n; i++) {
        check(elements[i].active == 1);
        check(elements[i].id[0] != '\0');
        check(std::memchr(elements[i].id, '\0', sizeof elements[i].id) != nullptr);
        check(std::memchr(elements[i].label, '\0', sizeof elements[i].label) != nullptr);
        check(printable(elements[i].id) && printable(elements[i].label));
        check(elements[i].type >= HUD_BAR && elements[i].type <= HUD_TEXT);
        check(elements[i].value == 0.0f);
    }
    return 0;
}
