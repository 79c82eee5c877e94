/*
 * Registers the open and save dialog commands and turns a closed dialog into the page's answer.
 * Each command decodes its request, shows the dialog without waiting, and on close answer_dialog
 * widens the write scope for every chosen path before the reply is built.
 */
#include "bridge/dialog_service.h"

namespace quorvel {

CommandResult answer_dialog(const FileDialogRequest& request, const DialogResult& result, FileWriteScope& scope) {
    // A cancelled dialog answers null and widens nothing.
    if (!result) return nlohmann::json(nullptr);
    for (const std::string& path : *result) {
        // Chosen folders allow their children, or their whole subtree when recursive was asked;
        // chosen files allow only that file.
        const auto widened = request.directory
                                 ? scope.allow_directory(path, request.recursive ? FileWriteScope::Depth::subtree
                                                                                 : FileWriteScope::Depth::children)
                                 : scope.allow_file(path);
        // Paths widened before the failing one are not withdrawn here.
        if (!widened) return Unexpected<std::string>(widened.error().message);
    }
    // Only a multiple open answers with the list; every other case answers with the first path, or
    // null when none.
    if (request.kind == FileDialogRequest::Kind::open && request.multiple) return nlohmann::json(*result);
    if (result->empty()) return nlohmann::json(nullptr);
    return nlohmann::json(result->front());
}

void add_dialog_commands(CommandRouter& router, DialogEnvironment environment) {
    const auto shared = std::make_shared<DialogEnvironment>(std::move(environment));
    const auto command = [shared](FileDialogRequest::Kind kind) {
        return [shared, kind](CommandCall call, Reply reply) {
            auto request = decode_dialog_request(call.args, kind, shared->is_directory);
            if (!request) return reply(Unexpected<std::string>(request.error()));
            // The request is copied into the callback because the decoded one is gone before the
            // dialog closes.
            shared->show(*request, [shared, request = *request, reply](DialogResult result) {
                reply(answer_dialog(request, result, shared->scope));
            });
        };
    };
    router.add("plugin:dialog|open", command(FileDialogRequest::Kind::open));
    router.add("plugin:dialog|save", command(FileDialogRequest::Kind::save));
}

}  // namespace quorvel
