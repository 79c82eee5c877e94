// Archives are unpacked into a fresh directory; nothing may appear outside it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "update/store.h"

namespace {

// Never destroyed, so that the clean-up at exit can still use it.
const std::filesystem::path& scratch_root() {
    static const std::filesystem::path* root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-zip-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_root(), ignored);
        });
        return made;
    }();
    return *root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto relative = safe_entry_path(text)) {
        for (const auto& part : *relative) {
            if (part == ".." || part.is_absolute()) __builtin_trap();
        }
    }

    const std::filesystem::path root = scratch_root();
    const std::filesystem::path target = root / "target";
    std::filesystem::create_directory(target);
    ByteChunks chunks(1024);
    chunks.append(std::as_bytes(std::span(data, size)));
    (void)extract_zip(chunks, target);
    (void)find_installer(target);

    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (entry.path() != target) __builtin_trap();  // something was written beside the target
    }
    std::filesystem::remove_all(target);
    return 0;
}
