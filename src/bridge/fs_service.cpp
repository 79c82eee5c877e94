/*
 * Registers the fs page commands on a router and runs each one against a single shared state: the
 * environment given at registration, plus a flag for the pending clean-up timer. Every write first
 * resolves its target, then open_checked judges it against the write scope and opens it, and the
 * command writes and commits. A whole body is written in one command. A large body arrives as
 * pieces, and its open writer is parked in the resource table between pieces, keyed by session and
 * owner, and swept when idle. open and write give a page a handle it writes to by resource id
 * until close_resource commits and drops it.
 */
#include "bridge/fs_service.h"

#include "bridge/args.h"

namespace quorvel {
namespace {

// Every registered command shares this through one shared_ptr; the clean-up timer holds it only
// weakly.
struct FsState {
    FsEnvironment environment;
    bool sweeping = false;  // a clean-up of idle piece writes is due; touched only in run_in_order
};
using FsStatePtr = std::shared_ptr<FsState>;

// Schedules at most one clean-up at a time. When it fires, it drops piece writes untouched for
// k_piece_write_idle and schedules itself again only if it dropped any; otherwise the next parked
// piece schedules it anew. Without run_later nothing is ever scheduled.
void sweep_later(const FsStatePtr& service) {
    if (service->sweeping || !service->environment.run_later) return;
    service->sweeping = true;
    service->environment.run_later(k_piece_write_idle, [weak = std::weak_ptr<FsState>(service)] {
        // The state may be gone once every command holding it is released; the timer then does
        // nothing.
        const FsStatePtr self = weak.lock();
        if (!self) return;
        self->sweeping = false;
        // Example: with the 60 s idle time, a write last touched 61 s before this run is dropped,
        // and one touched 30 s before is kept.
        const auto idle_since = ResourceTable::Clock::now() - k_piece_write_idle;
        if (self->environment.resources.drop_piece_writes_idle_since(idle_since) > 0) sweep_later(self);
    });
}

// The file a page may write, opened: its folder is judged against the scope and then
// used as it was judged, so no change to the path meanwhile leads the write elsewhere.
PageResult<FileWriter> open_checked(const std::string& path, const WriteOpenOptions& options,
                                    const FsEnvironment& environment) {
    auto target = WriteTarget::resolve(path);
    // A path that cannot be resolved and a path the scope refuses give the same text. The scope
    // gets both the canonical form and the path as given, so a forbidden pattern can match either
    // one.
    if (!target || !environment.scope.allows(target->canonical(), path)) {
        return Unexpected<std::string>("forbidden path: " + path);
    }
    auto file = FileWriter::open(*target, options);
    if (!file) return Unexpected<std::string>("failed to open file at path: " + path + " with error: " + file.error());
    return file;
}

CommandResult write_failed(const std::string& path, const std::string& why) {
    return Unexpected<std::string>("failed to write bytes to file at path: " + path + " with error: " + why);
}

// The path and options of a write, from its headers: the same for every piece of one body.
std::string piece_request(const CommandCall& call) {
    // A missing header is replaced by a fixed one-character marker, so a missing header and an
    // empty one compare as different.
    const auto header = [&](const char* name) {
        const auto found = call.headers.find(name);
        return found == call.headers.end() ? std::string("\x01") : found->second;
    };
    return header("path") + '\n' + header("options");
}

// One piece of a large body, written in order after those before it. The first opens the file
// as a whole write would; the last commits it. A piece that fails, comes out of order or
// names another file abandons the write, and the old file stays as it was (appends included).
CommandResult write_piece(const CommandCall& call, const FsStatePtr& service, const std::string& target,
                          const WriteOpenOptions& options) {
    const FsEnvironment& environment = service->environment;
    const BodyPiece& piece = *call.piece;
    std::unique_ptr<PieceWrite> write;
    // Offset 0 starts a new write; any other offset continues the one parked for this session and
    // owner.
    if (piece.offset == 0) {
        // Pieces of an append are staged too, so that abandoning the write changes nothing.
        WriteOpenOptions staged = options;
        staged.stage_append = true;
        auto file = open_checked(target, staged, environment);
        if (!file) return Unexpected<std::string>(file.error());
        // Records the request text, the announced total and zero bytes written, which later pieces
        // are checked against.
        write = std::make_unique<PieceWrite>(
            PieceWrite{piece_request(call), target, piece.total, 0, std::move(*file), {}});
    } else {
        // Taking the write removes it from the table. Every early return below therefore leaves it
        // out and abandons the write; only the put at the end stores it again.
        write = environment.resources.take_piece_write(piece.session, call.owner);
        if (!write) return write_failed(target, "the earlier pieces of this write were abandoned");
        // Example: a 10-byte body sent as 4, 4 and 2 bytes arrives at offsets 0, 4 and 8. A piece
        // at offset 6 is refused, and so is one with another total or other path or options
        // headers.
        if (write->request != piece_request(call) || write->total != piece.total || write->written != piece.offset) {
            return write_failed(target, "a piece of this write came out of order");
        }
    }
    if (auto written = write->file.write_all(call.body); !written) return write_failed(target, written.error());
    write->written += call.body.size();
    // The last piece commits, and the writer is dropped here rather than parked again. A body
    // announced with total 0 and sent empty commits on its first piece.
    if (write->written == write->total) {
        if (auto committed = write->file.commit(); !committed) return write_failed(target, committed.error());
        return nlohmann::json(nullptr);
    }
    // The idle sweep measures from this time.
    write->touched = ResourceTable::Clock::now();
    // When the table refuses to hold another parked write, the writer is dropped and the write is
    // abandoned.
    if (!environment.resources.put_piece_write(piece.session, call.owner, std::move(write))) {
        return write_failed(target, "too many files are being written at once");
    }
    // Each parked piece makes sure a sweep is scheduled.
    sweep_later(service);
    return nlohmann::json(nullptr);
}

CommandResult write_file(const CommandCall& call, const FsStatePtr& service) {
    const FsEnvironment& environment = service->environment;
    std::string json_bytes;
    // Bytes come from the JSON arguments only when the raw body is empty and arguments were sent;
    // otherwise the raw body is written.
    if (call.body.empty() && !call.args.is_null()) {
        auto bytes = bytes_from_json(call.args);
        if (!bytes) return Unexpected<std::string>(bytes.error());
        json_bytes = std::move(*bytes);
    }
    const std::string_view bytes = json_bytes.empty() ? std::string_view(call.body) : std::string_view(json_bytes);

    auto path = path_from_header(call.headers);
    if (!path) return Unexpected<std::string>(path.error());
    auto options = write_options_from_header(call.headers);
    if (!options) return Unexpected<std::string>(options.error());
    // The header's path is resolved against the chosen base folder before the scope is asked.
    auto target = resolve_base_dir(*path, options->base_dir, environment.base_directories);
    if (!target) return Unexpected<std::string>(target.error());
    // A piece writes this call's raw body and ignores any bytes decoded from the arguments.
    if (call.piece) return write_piece(call, service, *target, options->open);
    auto file = open_checked(*target, options->open, environment);
    if (!file) return Unexpected<std::string>(file.error());
    auto written = file->write_all(bytes);
    // Commits only after every byte was written; a failed write is reported without committing.
    if (written) written = file->commit();
    if (!written) return write_failed(*target, written.error());
    return nlohmann::json(nullptr);
}

// Opens a file named in the JSON arguments and stores the writer in the resource table under the
// caller's owner, replying with what the table returns for it.
CommandResult open(const CommandCall& call, const FsStatePtr& service) {
    const FsEnvironment& environment = service->environment;
    const Args args(call.args, call.name());
    auto text = args.string("path");
    if (!text) return Unexpected<std::string>(text.error());
    auto raw_options = args.optional_value("options");
    if (!raw_options) return Unexpected<std::string>(raw_options.error());
    auto options = open_options_from_json(raw_options->value_or(nlohmann::json()));
    // A decode error in the options is reported as an invalid options argument.
    if (!options) return Unexpected<std::string>(args.invalid("options", options.error()));
    auto path = path_from_text(*text);
    if (!path) return Unexpected<std::string>(path.error());
    auto target = resolve_base_dir(*path, options->base_dir, environment.base_directories);
    if (!target) return Unexpected<std::string>(target.error());
    auto file = open_checked(*target, options->open, environment);
    if (!file) return Unexpected<std::string>(file.error());
    return environment.resources.add(call.owner, std::move(*file));
}

CommandResult write(const CommandCall& call, const FsStatePtr& service) {
    const FsEnvironment& environment = service->environment;
    const Args args(call.args, call.name());
    std::optional<std::int64_t> rid;
    std::string json_bytes;
    // A rid header means the bytes are the raw body. Otherwise rid and data both come from the
    // JSON arguments, and both are required.
    if (const auto header = call.headers.find("rid"); header != call.headers.end()) {
        // A header that is not a number parses as 0 and is then refused as an invalid id.
        rid = std::strtoll(header->second.c_str(), nullptr, 10);
    } else {
        auto from_args = args.optional_integer("rid");
        if (!from_args) return Unexpected<std::string>(from_args.error());
        if (!*from_args) return Unexpected<std::string>(args.missing("rid"));
        rid = *from_args;
        auto data = args.optional_value("data");
        if (!data) return Unexpected<std::string>(data.error());
        if (!*data) return Unexpected<std::string>(args.missing("data"));
        auto bytes = bytes_from_json(**data);
        if (!bytes) return Unexpected<std::string>(args.invalid("data", bytes.error()));
        json_bytes = std::move(*bytes);
    }
    const std::string_view bytes = json_bytes.empty() ? std::string_view(call.body) : std::string_view(json_bytes);
    // Ids of 0 or below are refused without a lookup. The lookup is given the caller's owner.
    const auto file = *rid > 0 ? environment.resources.find(static_cast<std::uint64_t>(*rid), call.owner) : nullptr;
    if (!file) return Unexpected<std::string>("resource id " + std::to_string(*rid) + " is invalid");
    if (auto written = file->write_all(bytes); !written) {
        return Unexpected<std::string>("failed to write bytes to file with error: " + written.error());
    }
    // Replies with the number of bytes written.
    return bytes.size();
}

CommandResult close_resource(const CommandCall& call, const FsStatePtr& service) {
    const FsEnvironment& environment = service->environment;
    const Args args(call.args, call.name());
    auto rid = args.optional_integer("rid");
    if (!rid) return Unexpected<std::string>(rid.error());
    if (!*rid) return Unexpected<std::string>(args.missing("rid"));
    // The handle is taken out of the table before the commit, so it is gone even when the commit
    // fails.
    const auto file = **rid > 0 ? environment.resources.take(static_cast<std::uint64_t>(**rid), call.owner) : nullptr;
    if (!file) return Unexpected<std::string>("resource id " + std::to_string(**rid) + " is invalid");
    // A stream that replaces a file puts it in place here, once the page says it is whole.
    if (auto committed = file->commit(); !committed) {
        return Unexpected<std::string>("failed to write bytes to file with error: " + committed.error());
    }
    return nlohmann::json(nullptr);
}

}  // namespace

void add_fs_commands(CommandRouter& router, FsEnvironment environment) {
    // One FsState serves every command registered here.
    const auto shared = std::make_shared<FsState>(FsState{std::move(environment)});
    const auto command = [shared](CommandResult (*run)(const CommandCall&, const FsStatePtr&)) {
        return [shared, run](CommandCall call, Reply reply) {
            // The call and reply are moved into the job so they outlive this callback when the job
            // runs later.
            auto job = [shared, run, call = std::move(call), reply = std::move(reply)] { reply(run(call, shared)); };
            // With run_in_order set, jobs run one at a time in arrival order, which keeps a page's
            // pieces and writes in sequence. Without it, the call runs at once on the calling
            // thread.
            if (shared->environment.run_in_order) {
                shared->environment.run_in_order(std::move(job));
            } else {
                job();
            }
        };
    };
    router.add("plugin:fs|write_file", command(write_file));
    router.add("plugin:fs|open", command(open));
    router.add("plugin:fs|write", command(write));
    // The close command is registered without a grant check.
    router.add_ungated(std::string(k_close_resource_command), command(close_resource));
}

}  // namespace quorvel
