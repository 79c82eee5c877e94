/*
 * Keeps an in-memory cache of window records keyed by label, guarded by m_cache_lock, and ties it
 * to the program's life. load fills the cache from the file once. window_created restores a window
 * and subscribes to its events. on_event follows moves, resizes and close requests. save refreshes
 * the records of live windows and replaces the file. m_restoring keeps a restore's own changes out
 * of the cache.
 */
#include "shell/window_state_service.h"

#include "shell/window_state_apply.h"
#include "shell/window_state_commands.h"
#include "shell/window_state_file.h"

namespace quorvel {
namespace {

// A failing query counts as false: the event is then recorded.
bool holds(const Result<bool>& answer) {
    return answer && *answer;
}

// Clears the restoring flag when the restore ends, however it ends.
struct RestoringMark {
    std::atomic<bool>& flag;
    explicit RestoringMark(std::atomic<bool>& restoring) : flag(restoring) { flag = true; }
    ~RestoringMark() { flag = false; }
    RestoringMark(const RestoringMark&) = delete;
    RestoringMark& operator=(const RestoringMark&) = delete;
};

}  // namespace

void WindowStateService::load(std::string_view app_folder) {
    // m_loaded is set even when the file is missing or malformed, so a later save overwrites it.
    m_folder = app_folder;
    m_loaded = true;
    auto text = m_environment.files.read(m_folder, k_window_state_file);
    // A failed read gives an empty set of states, the same as a malformed file.
    auto states = text ? read_window_states(*text) : Result<WindowStates>(WindowStates{});
    const std::lock_guard lock(m_cache_lock);
    m_cache = states ? std::move(*states) : WindowStates{};
}

void WindowStateService::window_created(Window& window) {
    (void)restore(window);
    {
        const std::lock_guard lock(m_cache_lock);
        m_cache.try_emplace(window.label());
    }
    // The handler holds this and the window by reference, so both must outlive the window's
    // events.
    window.add_event_handler([this, &window](const WindowEvent& event) { on_event(window, event); });
    m_tracked = true;
}

Result<void> WindowStateService::restore(Window& window, StateFlags flags) {
    const std::lock_guard one_at_a_time(m_restore_lock);
    const RestoringMark mark(m_restoring);
    WindowStateRecord saved;
    {
        const std::lock_guard lock(m_cache_lock);
        const auto found = m_cache.find(window.label());
        if (found != m_cache.end()) saved = found->second;
    }
    // A missing record, or one equal to the default, is not applied; the window's current state is
    // stored in its place.
    if (saved == k_default_window_state) {
        auto current = window_state_of(window, flags);
        if (!current) return Unexpected<Error>(current.error());
        const std::lock_guard lock(m_cache_lock);
        m_cache.insert_or_assign(window.label(), *current);
        return {};
    }
    return apply_window_state(window, saved, flags);
}

void WindowStateService::on_event(Window& window, const WindowEvent& event) {
    // Events always work with all six flags.
    const StateFlags flags;
    if (const auto* moved = std::get_if<WindowMoved>(&event)) {
        if (!flags.has(StateFlag::position) || m_restoring || holds(window.is_minimized())) return;
        const bool maximised = holds(window.is_maximized());
        const std::lock_guard lock(m_cache_lock);
        const auto found = m_cache.find(window.label());
        if (found == m_cache.end()) return;
        WindowStateRecord& record = found->second;
        // prev_x and prev_y take the old position except on a maximised move that follows another.
        // For example, normal at (100,50) and then maximised to (0,0) gives prev (100,50); a
        // further maximised step to (0,-8) keeps prev (100,50).
        if (!maximised || !m_maximised_moves.contains(window.label())) {
            record.prev_x = record.x;
            record.prev_y = record.y;
        }
        record.x = moved->position.x;
        record.y = moved->position.y;
        if (maximised) {
            m_maximised_moves.insert(window.label());
        } else {
            m_maximised_moves.erase(window.label());
        }
    } else if (const auto* resized = std::get_if<WindowResized>(&event)) {
        if (!flags.has(StateFlag::size) || m_restoring) return;
        if (holds(window.is_minimized()) || holds(window.is_maximized())) return;
        const std::lock_guard lock(m_cache_lock);
        const auto found = m_cache.find(window.label());
        if (found == m_cache.end()) return;
        found->second.width = resized->size.width;
        found->second.height = resized->size.height;
    } else {
        // A close request refreshes the record with all flags, and any error is dropped.
        const std::lock_guard lock(m_cache_lock);
        const auto found = m_cache.find(window.label());
        if (found != m_cache.end()) (void)refresh_window_state(found->second, window, flags);
    }
}

Result<void> WindowStateService::save(StateFlags flags) {
    if (!m_loaded) return {};  // never initialised: the file is not this run's to write
    std::string content;
    {
        const std::lock_guard lock(m_cache_lock);
        for (auto& [label, record] : m_cache) {
            // Records of windows that have since closed are written as last kept.
            if (Window* window = m_environment.find_window(label)) {
                // The first refresh failure ends the save before the file is written. The cache
                // lock stays held while windows are queried.
                if (auto refreshed = refresh_window_state(record, *window, flags); !refreshed) return refreshed;
            }
        }
        content = write_window_states(m_cache);
    }
    return m_environment.files.replace(m_folder, k_window_state_file, content);
}

Result<void> WindowStateService::save_at_exit() {
    // m_tracked is set only by window_created.
    if (!m_tracked) return {};
    return save();
}

WindowStates WindowStateService::states() const {
    const std::lock_guard lock(m_cache_lock);
    return m_cache;
}

// The configured identifier serves as the folder to load from. Exit saves with all six flags and
// drops the result.
Service window_state_service(std::shared_ptr<WindowStateService> service) {
    return {
        .name = "window-state",
        .initialise = [service](const AppConfig& config) -> Result<void> {
            service->load(config.identifier);
            return {};
        },
        .commands = [service](CommandRouter& router, const AppConfig&) { add_window_state_commands(router, service); },
        .window_created = [service](Window& window) { service->window_created(window); },
        .exit = [service] { (void)service->save_at_exit(); }};
}

}  // namespace quorvel
