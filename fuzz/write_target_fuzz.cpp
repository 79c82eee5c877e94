// A page names the file to write; links, pipes and "..", put anywhere in a folder the user
// chose, must never let a write reach outside it. The input picks a path in a small tree
// (with links out of the chosen folder, a dangling one, a pipe), the write options and the
// bytes; whatever it is, nothing outside the chosen folder changes, nothing but the named
// file appears in it, and no temporary file is left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "bridge/file_scope.h"
#include "core/file_io.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
    fs::path root;
    std::set<fs::path> fixture;  // every entry of the tree as made
    quorvel::FileWriteScope scope;

    Tree() {
        char pattern[] = "/tmp/fuzz-write-target-XXXXXX";
        root = fs::canonical(::mkdtemp(pattern));
        fs::create_directories(root / "chosen" / "dir");
        fs::create_directories(root / "outside");
        std::ofstream(root / "outside" / "file") << "outside";
        std::ofstream(root / "chosen" / "file") << "inside";
        fs::create_symlink("..", root / "chosen" / "dir" / "up");
        fs::create_symlink("../../outside", root / "chosen" / "dir" / "out");
        fs::create_symlink("../outside/file", root / "chosen" / "to-outside");
        fs::create_symlink("../outside/new", root / "chosen" / "dangling");
        ::mkfifo((root / "chosen" / "pipe").c_str(), 0600);
        fixture = entries();
        if (!scope.allow_directory((root / "chosen").string(), quorvel::FileWriteScope::Depth::subtree)) std::abort();
    }

    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::set<fs::path> entries() const {
        std::set<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) found.insert(entry.path());
        return found;
    }

    std::string outside_content() const {
        std::ifstream in(root / "outside" / "file", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace

// The path is built from the names the tree holds, one input byte each, so that every mix
// of links, "..", pipes and new names is reached quickly.
constexpr std::string_view k_names[] = {"file", "dir", "up", "out", "to-outside", "dangling", "pipe",
                                        "new",  "..",  ".",  "",    "chosen",     "outside"};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Tree tree;
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    std::string path = (flags & 0x80) != 0 ? tree.root.string() : (tree.root / "chosen").string();
    std::size_t at = 1;
    for (; at < size && data[at] < 0xF0; ++at) path.append("/").append(k_names[data[at] % std::size(k_names)]);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + at, std::min<std::size_t>(size - at, 64));

    const quorvel::WriteOpenOptions options{.append = (flags & 1) != 0,
                                            .create = (flags & 2) != 0,
                                            .create_new = (flags & 4) != 0,
                                            .truncate = (flags & 8) != 0};
    std::string written;
    if (auto target = quorvel::WriteTarget::resolve(path); target && tree.scope.allows(target->canonical(), path)) {
        if (auto writer = quorvel::FileWriter::open(*target, options)) {
            written = target->canonical();
            (void)writer->write_all(bytes);
            if ((flags & 16) != 0) (void)writer->commit();
            if ((flags & 32) != 0) writer->abandon();
        }
    }

    if (tree.outside_content() != "outside") std::abort();
    for (const fs::path& entry : tree.entries()) {
        if (tree.fixture.contains(entry)) continue;
        if (entry.string() != written) std::abort();  // outside the chosen folder, or a temporary file left
        fs::remove(entry);
    }
    if (tree.entries() != tree.fixture) std::abort();
    return 0;
}
