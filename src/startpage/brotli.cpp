/*
 * Decodes one complete Brotli stream from memory into a string. The whole input is given to the
 * decoder at once, and output is drained through a 4096-byte stack buffer until the decoder
 * reports success. The result is capped at 16 MiB. Any outcome other than a complete stream with
 * no bytes left over becomes an invalid_input failure.
 */
#include "startpage/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace quorvel::startpage {
namespace {

// 16 << 20 is 16 MiB. The check runs after each chunk is appended, so the text can pass the cap by
// less than one chunk before it is rejected.
constexpr std::size_t k_max_output = 16u << 20;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    // The deleter destroys the decoder on every return path, including every failure.
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return fail(ErrorKind::platform, "out of memory for the Brotli decoder");

    std::string out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    while (true) {
        std::uint8_t chunk[4096];
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // sizeof chunk minus the space left is the number of bytes the decoder wrote in this
        // round.
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
        if (out.size() > k_max_output) return fail(ErrorKind::invalid_input, "Brotli stream too large");
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The stream ended but input remains, so extra data followed it.
                if (available_in != 0) return fail(ErrorKind::invalid_input, "trailing bytes after Brotli stream");
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // All input was given at the start, so asking for more means the stream ends
                // early.
                return fail(ErrorKind::invalid_input, "truncated Brotli stream");
            case BROTLI_DECODER_RESULT_ERROR:
                return fail(ErrorKind::invalid_input,
                            std::string("invalid Brotli stream: ") +
                                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

}  // namespace quorvel::startpage
