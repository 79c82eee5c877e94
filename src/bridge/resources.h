#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/file_io.h"

namespace quorvel {

// Files that pages opened, each owned by the page (window label and document) that opened it.
class ResourceTable {
public:
    std::uint64_t add(std::string owner, FileWriter file);
    // The file, if `rid` names one that `owner` opened.
    std::shared_ptr<FileWriter> find(std::uint64_t rid, const std::string& owner) const;
    // Takes the file out of the table, if `rid` names one that `owner` opened.
    std::shared_ptr<FileWriter> take(std::uint64_t rid, const std::string& owner);
    // Abandons everything opened by the documents of a window (its page went away).
    void release_window(const std::string& window_label);

    static std::string owner_of(const std::string& window_label, const std::string& document);

private:
    struct Entry {
        std::string owner;
        std::shared_ptr<FileWriter> file;
    };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_next = 1;
};

}  // namespace quorvel
