/*
 * Maps raylib key codes to their names without the "KEY_" prefix, and names back to codes. Both
 * directions scan one constant table from the start and return the first row that matches. A code
 * that is not in the table gives nullptr, and a name that is not in it gives KEY_NULL.
 */
#include "key_names.h"

#include <raylib.h>

namespace {

// KEY(SPACE) expands to {KEY_SPACE, "SPACE"}, so each row's name is spelled exactly as its raylib
// constant is, minus the prefix.
#define KEY(name) {KEY_##name, #name}
constexpr struct {
    int key;
    const char* name;
} KEY_NAMES[] = {
    KEY(APOSTROPHE), KEY(COMMA), KEY(MINUS), KEY(PERIOD), KEY(SLASH), KEY(ZERO), KEY(ONE), KEY(TWO), KEY(THREE),
    KEY(FOUR), KEY(FIVE), KEY(SIX), KEY(SEVEN), KEY(EIGHT), KEY(NINE), KEY(SEMICOLON), KEY(EQUAL), KEY(A), KEY(B),
    KEY(C), KEY(D), KEY(E), KEY(F), KEY(G), KEY(H), KEY(I), KEY(J), KEY(K), KEY(L), KEY(M), KEY(N), KEY(O), KEY(P),
    KEY(Q), KEY(R), KEY(S), KEY(T), KEY(U), KEY(V), KEY(W), KEY(X), KEY(Y), KEY(Z), KEY(LEFT_BRACKET), KEY(BACKSLASH),
    KEY(RIGHT_BRACKET), KEY(GRAVE), KEY(SPACE), KEY(ESCAPE), KEY(ENTER), KEY(TAB), KEY(BACKSPACE), KEY(INSERT),
    KEY(DELETE), KEY(RIGHT), KEY(LEFT), KEY(DOWN), KEY(UP), KEY(PAGE_UP), KEY(PAGE_DOWN), KEY(HOME), KEY(END),
    KEY(CAPS_LOCK), KEY(SCROLL_LOCK), KEY(NUM_LOCK), KEY(PRINT_SCREEN), KEY(PAUSE), KEY(F1), KEY(F2), KEY(F3),
    KEY(F4), KEY(F5), KEY(F6), KEY(F7), KEY(F8), KEY(F9), KEY(F10), KEY(F11), KEY(F12), KEY(LEFT_SHIFT),
    KEY(LEFT_CONTROL), KEY(LEFT_ALT), KEY(LEFT_SUPER), KEY(RIGHT_SHIFT), KEY(RIGHT_CONTROL), KEY(RIGHT_ALT),
    KEY(RIGHT_SUPER), KEY(KB_MENU), KEY(KP_0), KEY(KP_1), KEY(KP_2), KEY(KP_3), KEY(KP_4), KEY(KP_5), KEY(KP_6),
    KEY(KP_7), KEY(KP_8), KEY(KP_9), KEY(KP_DECIMAL), KEY(KP_DIVIDE), KEY(KP_MULTIPLY), KEY(KP_SUBTRACT), KEY(KP_ADD),
    KEY(KP_ENTER), KEY(KP_EQUAL),
};
#undef KEY

}  // namespace

// A linear scan over about a hundred rows; keys such as mouse buttons or media keys that are not
// listed get no name.
const char* key_name(int key) {
    for (const auto& row : KEY_NAMES) {
        if (row.key == key) return row.name;
    }
    return nullptr;
}

int key_named(std::string_view name) {
    for (const auto& row : KEY_NAMES) {
        // The comparison is exact and byte for byte, so "space" or " SPACE" finds nothing.
        if (name == row.name) return row.key;
    }
    return KEY_NULL;
}
