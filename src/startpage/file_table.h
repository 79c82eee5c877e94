#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel::startpage {

struct EmbeddedFile {
    std::string_view key;                       // "/index.html": path below the start-page folder
    std::span<const std::uint8_t> compressed;  // Brotli stream
};

struct DocumentScriptHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;  // the document's inline scripts
};

// The start page, compiled in by the build (tools/embed.cpp); each program links one
// (cmake/EmbedStartPage.cmake).
struct EmbeddedFileTable {
    std::span<const EmbeddedFile> files;
    std::span<const std::string_view> script_hashes;  // apply to every document
    std::span<const DocumentScriptHashes> inline_script_hashes;

    const EmbeddedFile* find(std::string_view key) const;
};

const EmbeddedFileTable& embedded_start_page();

}  // namespace quorvel::startpage
