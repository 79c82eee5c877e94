#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/file_io.h"

namespace quorvel {

// A "plugin:fs|write_file" whose body arrives in pieces, each its own call: the file,
// opened and checked for the first piece, and how far the pieces have come.
struct PieceWrite {
    std::string request;  // the path and options the first piece named; every later one names the same
    std::string path;     // as the page's messages show it
    std::uint64_t total = 0;
    std::uint64_t written = 0;
    FileWriter file;
    std::chrono::steady_clock::time_point touched;
};

// Files that pages opened, each owned by the page (window label and document) that opened it.
class ResourceTable {
public:
    using Clock = std::chrono::steady_clock;
    // Piece writes open at once, for one page and over all pages: a page has no more than one
    // or two, and one that abandons its writes keeps no other page from saving.
    static constexpr std::size_t k_max_piece_writes_per_page = 4;
    static constexpr std::size_t k_max_piece_writes = 64;

    std::uint64_t add(std::string owner, FileWriter file);
    // The file, if `rid` names one that `owner` opened.
    std::shared_ptr<FileWriter> find(std::uint64_t rid, const std::string& owner) const;
    // Takes the file out of the table, if `rid` names one that `owner` opened.
    std::shared_ptr<FileWriter> take(std::uint64_t rid, const std::string& owner);
    // Abandons everything opened by the documents of a window (its page went away).
    void release_window(const std::string& window_label);

    // Holds a piece write under the session name the program's isolated world gave it.
    // False when the name is taken or the page or all pages have as many open as they may:
    // the write is abandoned.
    bool put_piece_write(const std::string& session, std::string owner, std::unique_ptr<PieceWrite> write);
    // Takes a piece write out of the table, if `session` names one that `owner` began.
    std::unique_ptr<PieceWrite> take_piece_write(const std::string& session, const std::string& owner);
    // Abandons the piece writes untouched since `before`; answers how many are left.
    std::size_t drop_piece_writes_idle_since(Clock::time_point before);

    static std::string owner_of(const std::string& window_label, const std::string& document);

private:
    struct Entry {
        std::string owner;
        std::shared_ptr<FileWriter> file;
    };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Entry> m_entries;
    struct PieceEntry {
        std::string owner;
        std::unique_ptr<PieceWrite> write;
    };
    std::map<std::string, PieceEntry, std::less<>> m_piece_writes;
    std::uint64_t m_next = 1;
};

}  // namespace quorvel
