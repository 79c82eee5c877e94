/*
 * Decodes the "options" member of a dialog command into a FileDialogRequest, or into the page's
 * failure text. Fields are read through Args, so absent or null ones keep their defaults; filters
 * are checked by their own decoder; defaultPath goes through dialog_start, which asks the caller's
 * is_directory whether to open it as a folder or split it into folder and file name. Only open
 * requests read multiple, directory and recursive, and they type-check pickerMode and
 * fileAccessMode without keeping them.
 */
#include "bridge/dialog_request.h"

#include <filesystem>

#include "bridge/args.h"
#include "core/path_text.h"

namespace quorvel {
namespace {

// Unlike the Args readers, a name or extensions set to null is a wrong type here, not an absent
// field, and every filter needs both.
Expected<std::vector<FileFilter>, std::string> decode_filters(const nlohmann::json& value) {
    const auto wrong = [](const nlohmann::json& found, const char* expected) {
        return Unexpected<std::string>("invalid type: " + describe_json(found) + ", expected " + expected);
    };
    if (!value.is_array()) return wrong(value, "a sequence");
    std::vector<FileFilter> filters;
    for (const nlohmann::json& item : value) {
        if (!item.is_object()) return wrong(item, "struct DialogFilter");
        FileFilter filter;
        const auto name = item.find("name");
        if (name == item.end()) return Unexpected<std::string>("missing field `name`");
        if (!name->is_string()) return wrong(*name, "a string");
        filter.name = name->get<std::string>();
        const auto extensions = item.find("extensions");
        if (extensions == item.end()) return Unexpected<std::string>("missing field `extensions`");
        if (!extensions->is_array()) return wrong(*extensions, "a sequence");
        for (const nlohmann::json& extension : *extensions) {
            if (!extension.is_string()) return wrong(extension, "a string");
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

}  // namespace

DialogStart dialog_start(const std::string& default_path, const std::function<bool(const std::string&)>& is_directory) {
    const std::filesystem::path path = path_from_utf8(default_path).make_preferred();
    const std::string text = path_text(path);
    // An existing folder opens as it is, with no name filled in.
    if (is_directory(text)) return {text, std::nullopt};
    const std::string parent = path_text(path.parent_path());
    const std::string name = path_text(path.filename());
    // A path ending in a separator, "." or ".." has no usable file name, so the whole text is
    // offered as the folder.
    if (name.empty() || name == "." || name == "..") return {text, std::nullopt};
    // "report.txt" has no parent, so only the name is filled in; "/tmp/report.txt" gives folder
    // "/tmp" and name "report.txt".
    if (parent.empty()) return {std::nullopt, name};
    return {parent, name};
}

Expected<FileDialogRequest, std::string> decode_dialog_request(const nlohmann::json& args, FileDialogRequest::Kind kind,
                                                               const std::function<bool(const std::string&)>& is_directory) {
    const std::string command = kind == FileDialogRequest::Kind::open ? "open" : "save";
    const Args outer(args, command);
    auto options_value = outer.optional_value("options");
    if (!options_value) return Unexpected<std::string>(options_value.error());
    FileDialogRequest request;
    request.kind = kind;
    // Without options the request keeps its defaults: no title, no filters, every flag false.
    if (!*options_value) return request;

    const nlohmann::json& value = **options_value;
    const Args options(value, command);
    // A field that does not decode fails the whole "options" member.
    const auto invalid = [&](const std::string& inner) {
        // Inner texts look like "invalid args `title` for command `open`: <reason>"; only what
        // follows the first "`: " is kept and rewrapped under "options", so the page sees one
        // prefix naming the outer member.
        const std::size_t reason = inner.find("`: ");
        return Unexpected<std::string>(
            outer.invalid("options", reason == std::string::npos ? inner : inner.substr(reason + 3)));
    };
    // A null options was already turned into nullopt by optional_value; any other non-map value is
    // refused here with one text naming "options".
    if (!value.is_object()) return Unexpected<std::string>(outer.invalid("options", "invalid type: " + describe_json(value) + ", expected a map"));

    auto title = options.optional_string("title");
    if (!title) return invalid(title.error());
    request.title = *title;
    // Absent or null filters leave the list empty; a decoder failure is wrapped directly since its
    // text carries no prefix to strip.
    if (const auto filters = value.find("filters"); filters != value.end() && !filters->is_null()) {
        auto decoded = decode_filters(*filters);
        if (!decoded) return Unexpected<std::string>(outer.invalid("options", decoded.error()));
        request.filters = std::move(*decoded);
    }
    auto can_create = options.optional_bool("canCreateDirectories");
    if (!can_create) return invalid(can_create.error());
    request.can_create_directories = *can_create;
    auto default_path = options.optional_string("defaultPath");
    if (!default_path) return invalid(default_path.error());
    // is_directory is called only when a defaultPath string is given.
    if (*default_path) request.start = dialog_start(**default_path, is_directory);

    if (kind == FileDialogRequest::Kind::open) {
        // Absent or null flags become false here, while can_create_directories keeps nullopt so
        // "not given" stays distinct.
        for (auto [name, into] : {std::pair{"multiple", &request.multiple}, std::pair{"directory", &request.directory},
                                  std::pair{"recursive", &request.recursive}}) {
            auto flag = options.optional_bool(name);
            if (!flag) return invalid(flag.error());
            *into = flag->value_or(false);
        }
        // A non-string value for either fails the request, but the content is not stored.
        for (const char* ignored : {"pickerMode", "fileAccessMode"}) {
            auto text = options.optional_string(ignored);
            if (!text) return invalid(text.error());
        }
    }
    return request;
}

}  // namespace quorvel
