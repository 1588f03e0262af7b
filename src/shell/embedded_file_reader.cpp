/*
 * Decompresses one embedded front-end file from its Brotli bytes. The file is found by exact path,
 * then a streaming decoder writes 16 KiB chunks that are appended to the output for as long as it
 * reports needing more room. A missing file, a decoder that cannot be created, an error, a
 * truncated stream or trailing input gives nullopt.
 */
#include <brotli/decode.h>

#include "shell/embedded_assets.h"

namespace pindle {

std::optional<std::string> get_embedded_file(const EmbeddedFileTable& table, std::string_view path) {
    const EmbeddedFile* file = find_embedded_file(table, path);
    if (!file) return std::nullopt;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    out.reserve(file->contents.size());
    size_t available_in = file->contents.size();
    const uint8_t* next_in = file->contents.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t chunk[16384];
        size_t available_out = sizeof(chunk);
        uint8_t* next_out = chunk;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        // sizeof(chunk) - available_out is what this round produced: with 384 bytes of room left,
        // 16384 - 384 = 16000 bytes are appended.
        out.append(reinterpret_cast<const char*>(chunk), sizeof(chunk) - available_out);
    }
    // A stream that stops early or carries bytes after its end is damaged.
    const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!complete) return std::nullopt;
    return out;
}

}  // namespace pindle
