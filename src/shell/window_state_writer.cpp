/*
 * Serializes a map of window state records to indented JSON text by building the text directly.
 * write_window_states walks the labels in the container's iteration order and quotes each one
 * through the JSON library. write_record then appends that label's ten fields as an object nested
 * two spaces deep.
 */
#include <nlohmann/json.hpp>

#include "shell/window_state_file.h"

namespace quorvel {
namespace {

std::string quoted(const std::string& text) {
    // An indent of -1 gives compact output with no line breaks. With ensure_ascii false, non-ASCII
    // text stays as it is. The replace handler turns invalid UTF-8 into replacement characters
    // instead of throwing.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_record(std::string& out, const WindowStateRecord& r) {
    // Because the value is `auto`, each integer type goes to its own std::to_string overload.
    // `last` drops the trailing comma, so only the final field, fullscreen, passes true.
    const auto integer = [&out](const char* name, auto value, bool last = false) {
        out += std::string("    \"") + name + "\": " + std::to_string(value) + (last ? "\n" : ",\n");
    };
    const auto boolean = [&out](const char* name, bool value, bool last = false) {
        out += std::string("    \"") + name + "\": " + (value ? "true" : "false") + (last ? "\n" : ",\n");
    };
    out += "{\n";
    integer("width", r.width);
    integer("height", r.height);
    integer("x", r.x);
    integer("y", r.y);
    integer("prev_x", r.prev_x);
    integer("prev_y", r.prev_y);
    boolean("maximized", r.maximized);
    boolean("visible", r.visible);
    boolean("decorated", r.decorated);
    boolean("fullscreen", r.fullscreen, true);
    out += "  }";
}

}  // namespace

std::string write_window_states(const WindowStates& states) {
    // An empty map gives "{}" rather than an opening brace, a line break and a closing brace.
    if (states.empty()) return "{}";
    std::string out = "{\n";
    bool first = true;
    for (const auto& [label, record] : states) {
        if (!first) out += ",\n";
        first = false;
        out += "  " + quoted(label) + ": ";
        write_record(out, record);
    }
    out += "\n}";
    return out;
}

}  // namespace quorvel
