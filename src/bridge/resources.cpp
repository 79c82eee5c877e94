/*
 * Keeps the open file writers and pending piece writes of pages under one mutex, each tagged with
 * an owner made of window label and document token. Lookups and removals succeed only for the
 * matching owner, `release_window` drops everything of a window, and piece writes are capped
 * overall and per owner and can be dropped when idle.
 */
#include "bridge/resources.h"

#include <algorithm>

namespace quorvel {

// For window "main" and document "abc" the owner is "main\nabc"; the newline lets `release_window`
// match every document of a window by the prefix "main\n".
std::string ResourceTable::owner_of(const std::string& window_label, const std::string& document) {
    return window_label + '\n' + document;
}

std::uint64_t ResourceTable::add(std::string owner, FileWriter file) {
    const std::lock_guard lock(m_mutex);
    // Ids come from a counter that only increases, so a removed id is not handed out again.
    const std::uint64_t rid = m_next++;
    m_entries.emplace(rid, Entry{std::move(owner), std::make_shared<FileWriter>(std::move(file))});
    return rid;
}

std::shared_ptr<FileWriter> ResourceTable::find(std::uint64_t rid, const std::string& owner) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(rid);
    // A wrong owner gives the same null as an unknown id.
    return found != m_entries.end() && found->second.owner == owner ? found->second.file : nullptr;
}

std::shared_ptr<FileWriter> ResourceTable::take(std::uint64_t rid, const std::string& owner) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(rid);
    if (found == m_entries.end() || found->second.owner != owner) return nullptr;
    // Handing out the shared pointer keeps a writer already in use alive after its entry is
    // erased.
    std::shared_ptr<FileWriter> file = std::move(found->second.file);
    m_entries.erase(found);
    return file;
}

void ResourceTable::release_window(const std::string& window_label) {
    const std::lock_guard lock(m_mutex);
    const auto of_window = [&](const auto& entry) { return entry.second.owner.starts_with(window_label + '\n'); };
    std::erase_if(m_entries, of_window);
    std::erase_if(m_piece_writes, of_window);
}

bool ResourceTable::put_piece_write(const std::string& session, std::string owner, std::unique_ptr<PieceWrite> write) {
    const std::lock_guard lock(m_mutex);
    // The overall cap is checked before the per-owner count; a session already present also gives
    // false, since `try_emplace` leaves the old entry.
    if (m_piece_writes.size() >= k_max_piece_writes) return false;
    const auto of_page = std::count_if(m_piece_writes.begin(), m_piece_writes.end(),
                                       [&](const auto& entry) { return entry.second.owner == owner; });
    if (static_cast<std::size_t>(of_page) >= k_max_piece_writes_per_page) return false;
    return m_piece_writes.try_emplace(session, PieceEntry{std::move(owner), std::move(write)}).second;
}

std::unique_ptr<PieceWrite> ResourceTable::take_piece_write(const std::string& session, const std::string& owner) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_piece_writes.find(session);
    if (found == m_piece_writes.end() || found->second.owner != owner) return nullptr;
    std::unique_ptr<PieceWrite> write = std::move(found->second.write);
    m_piece_writes.erase(found);
    return write;
}

std::size_t ResourceTable::drop_piece_writes_idle_since(Clock::time_point before) {
    const std::lock_guard lock(m_mutex);
    // Entries last touched before `before` are dropped, and the number still pending is returned.
    std::erase_if(m_piece_writes, [&](const auto& entry) { return entry.second.write->touched < before; });
    return m_piece_writes.size();
}

}  // namespace quorvel
