// Encoded images made by the tests: valid all-zero PNGs of any size, JPEG
// headers with any frame size, and the process's peak resident memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <zlib.h>

inline void put_be32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
    std::string chunk;
    put_be32(chunk, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    chunk += body;
    put_be32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
    return chunk;
}

// One row of zeros deflated and ended with a full flush: a byte-aligned piece
// that needs nothing before it.
inline std::string deflated_zero_row(z_stream* z, const std::string& row) {
    std::string out(row.size() + 1024, '\0');
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z->avail_in = static_cast<uInt>(row.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    deflate(z, Z_FULL_FLUSH);
    out.resize(out.size() - z->avail_out);
    return out;
}

// A valid RGBA8 PNG of width x height transparent black pixels. Each row is
// the same piece of compressed stream, so 30000 x 30000 pixels (3.6 GB when
// decoded) take about 3.5 MB and no time to build.
inline std::string zero_png(uint32_t width, uint32_t height) {
    const std::string row(static_cast<size_t>(width) * 4 + 1, '\0');  // filter byte 0, then the pixels
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const std::string first = deflated_zero_row(&z, row);
    const std::string repeated = deflated_zero_row(&z, row);
    deflateEnd(&z);

    std::string stream = "\x78\x01" + first;
    stream.reserve(stream.size() + repeated.size() * height + 8);
    for (uint32_t y = 1; y < height; y++) stream += repeated;
    stream += std::string("\x03\x00", 2);  // an empty final block
    // Adler-32 of n zero bytes: the low sum stays 1, the high one is n.
    const uint64_t n = static_cast<uint64_t>(row.size()) * height;
    put_be32(stream, static_cast<uint32_t>((n % 65521) << 16 | 1));

    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", stream) + png_chunk("IEND", "");
}

// A JPEG's first bytes up to a baseline frame header of the given size (the
// scan data never comes: header readers stop at the frame).
inline std::string jpeg_header(uint16_t width, uint16_t height, unsigned char frame_marker = 0xC0) {
    std::string jpeg("\xFF\xD8", 2);
    jpeg += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    jpeg += std::string("\xFF", 1) + static_cast<char>(frame_marker) + std::string("\x00\x11\x08", 3);
    jpeg += static_cast<char>(height >> 8);
    jpeg += static_cast<char>(height & 0xFF);
    jpeg += static_cast<char>(width >> 8);
    jpeg += static_cast<char>(width & 0xFF);
    jpeg += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return jpeg;
}

// Peak resident memory of this process so far, in kB (VmHWM).
inline long peak_resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
