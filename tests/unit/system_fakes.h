#pragma once
// Fakes of the single-instance guard's system objects and of the application-data folder.
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_data_files.h"
#include "shell/instance_channel.h"

namespace quorvel::fakes {

class FakeInstanceChannel final : public InstanceChannel {
public:
    // Records the mutex name of each attempt and answers first when no roles are set; the queue is
    // never popped below one entry, so its last role keeps repeating.
    Result<InstanceRole> acquire(const InstanceNames& names) override {
        acquired_as.push_back(names.mutex);
        if (roles.empty()) return InstanceRole::first;
        auto role = roles.front();
        if (roles.size() > 1) roles.pop_front();
        return role;
    }
    // Counts each look; with the default found_at_look of 1, the first look already finds the
    // receiver.
    bool look() override { return ++looks >= found_at_look; }
    void send(std::uint64_t kind, std::string_view bytes, std::chrono::milliseconds limit) override {
        sent.push_back({kind, std::string(bytes), limit});
    }
    std::string launch_payload() const override { return payload; }
    std::string launch_activation_token() const override { return activation_token; }
    // A set serve_error fails the call; otherwise the handler is kept in receive, so a test can
    // call it to deliver a message.
    Result<void> serve(std::function<void(std::uint64_t, std::string_view)> on_message) override {
        if (serve_error) return fail(ErrorKind::platform, *serve_error);
        receive = std::move(on_message);
        return {};
    }
    void release() override { ++released; }

    struct Sent {
        std::uint64_t kind;
        std::string payload;
        std::chrono::milliseconds limit;
    };
    std::deque<Result<InstanceRole>> roles;  // what each acquire answers; the last one repeats
    int found_at_look = 1;                   // the look that finds the receiver; above 40: none does
    int looks = 0;
    // The explicit length keeps the embedded NUL: 9 + 1 + 13 = 23 bytes, whereas built from the
    // literal alone the string would end at the NUL.
    std::string payload = std::string("/home/ann\0quorvel-cloud", 23);
    std::string activation_token;
    std::vector<Sent> sent;
    std::vector<std::string> acquired_as;
    std::optional<std::string> serve_error;
    std::function<void(std::uint64_t, std::string_view)> receive;
    int released = 0;
};

class FakeAppDataFiles final : public AppDataFiles {
public:
    Result<std::string> read(std::string_view folder, std::string_view name) const override {
        const auto found = files.find(key(folder, name));
        if (found == files.end()) return fail(ErrorKind::io, "No such file or directory");
        return found->second;
    }
    // Counts every write attempt, including those that fail because write_error is set; a failed
    // write leaves files unchanged.
    Result<void> replace(std::string_view folder, std::string_view name, std::string_view content) override {
        ++writes;
        if (write_error) return fail(ErrorKind::io, *write_error);
        files[key(folder, name)] = std::string(content);
        return {};
    }
    // Folder and name joined by a slash; tests use the same key to seed or inspect files.
    static std::string key(std::string_view folder, std::string_view name) {
        return std::string(folder) + "/" + std::string(name);
    }

    std::map<std::string, std::string> files;
    std::optional<std::string> write_error;
    int writes = 0;
};

}  // namespace quorvel::fakes
