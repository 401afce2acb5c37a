// The receive queue's framing against a model of it: whatever the chunking
// and however late lines are taken out, exactly the complete lines that fit
// the queue come out, in order and whole, and no byte is lost or invented; a
// line holding a NUL never comes out, and the lines behind it do.
//
// Input: one byte for the queue capacity, one for the chunking seed, then the
// received stream.
#include "client_internal.h"
#include "fuzz_checks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MAX_CHUNK = 4095;

struct Expected {
    std::string lines;  // complete lines short enough for the queue, without a NUL
    int dropped = 0;    // lines (the unfinished last one included) that could never fit
    int left = 0;       // bytes of the unfinished last line still waiting
};

// A line, NUL behind it included, fills the queue before its line feed
// arrives when it holds capacity - 1 bytes without a NUL among them: it is
// dropped as overlong then. Any other line holding a NUL is dropped silently.
bool overlong(const char* line, size_t length, int capacity) {
    const size_t full = static_cast<size_t>(capacity - 1);
    return length >= full && !std::memchr(line, '\0', full);
}

Expected model_of(const char* stream, size_t size, int capacity) {
    Expected e;
    size_t start = 0;
    for (size_t i = 0; i < size; i++) {
        if (stream[i] != '\n') continue;
        const size_t length = i - start;
        if (overlong(stream + start, length, capacity)) {
            e.dropped++;
        } else if (!std::memchr(stream + start, '\0', length)) {
            e.lines.append(stream + start, length + 1);
        }
        start = i + 1;
    }
    const size_t rest = size - start;
    if (overlong(stream + start, rest, capacity)) {
        e.dropped++;
    } else if (!std::memchr(stream + start, '\0', rest)) {
        e.left = static_cast<int>(rest);
    }
    return e;
}

bool take(ReceiveQueue* q, std::string* out) {
    int length = 0;
    char* text = receive_queue_take_lines(q, &length);
    if (!text) return false;
    check(length > 0 && text[length - 1] == '\n' && text[length] == '\0');
    out->append(text, length);
    std::free(text);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int capacity = 2 + data[0] % 64;
    uint32_t seed = data[1] | 1u;
    const char* stream = reinterpret_cast<const char*>(data + 2);
    const size_t stream_size = size - 2;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };

    std::vector<char> storage(capacity, '\0');
    ReceiveQueue q = {storage.data(), 0, capacity, false};
    std::string out;
    int dropped = 0;
    size_t pos = 0;
    while (pos < stream_size) {
        size_t chunk = 1 + next() % MAX_CHUNK;
        if (chunk > stream_size - pos) chunk = stream_size - pos;
        size_t offset = 0;
        while (offset < chunk) {
            AppendResult r = receive_queue_append(&q, stream + pos + offset, static_cast<int>(chunk - offset));
            check(r.taken >= 0 && static_cast<size_t>(r.taken) <= chunk - offset);
            check(q.size >= 0 && q.size < capacity && q.data[q.size] == '\0');
            check(!std::memchr(q.data, '\0', q.size));
            offset += r.taken;
            dropped += r.dropped_lines;
            // Not everything taken: the queue is full of lines the render thread must take.
            if (offset < chunk) check(take(&q, &out));
        }
        pos += chunk;
        if (next() % 3 == 0) take(&q, &out);
    }
    take(&q, &out);

    const Expected e = model_of(stream, stream_size, capacity);
    check(out == e.lines);
    check(dropped == e.dropped);
    check(q.size == e.left);
    return 0;
}
