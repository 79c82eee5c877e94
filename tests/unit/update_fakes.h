#pragma once
// Fakes of the update road's ports, for the start-up tests.
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/updater.h"

namespace quorvel::fakes {

// Answers the addresses it knows with a status and a body; any other fails to connect.
class ScriptedHttp final : public update::HttpClient {
public:
    std::map<std::string, std::pair<int, std::string>> answers;
    std::vector<std::string> asked;

    Expected<void, update::HttpFailure> get(const update::HttpRequest& request, update::ResponseSink& sink) override {
        asked.push_back(request.url);
        const auto found = answers.find(request.url);
        if (found == answers.end()) {
            return Unexpected<update::HttpFailure>(update::HttpFailure{update::HttpFailureStage::send, "refused"});
        }
        const auto& [status, body] = found->second;
        if (sink.on_head({status, std::to_string(body.size())})) (void)sink.on_body(std::as_bytes(std::span(body)));
        return {};
    }
};

class AnsweringPrompt final : public update::UpdatePrompt {
public:
    bool accept = false;
    std::vector<update::PromptRequest> asked;
    void ask(update::PromptRequest request, std::function<void(bool)> answer) override {
        asked.push_back(std::move(request));
        answer(accept);
    }
};

class CountingInstaller final : public update::Installer {
public:
    int installs = 0;
    Expected<void, update::UpdateError> install(const update::AvailableUpdate&, const update::ByteChunks&) override {
        ++installs;
        return {};
    }
};

class RecordingLines final : public update::LineWriter {
public:
    std::vector<std::string> lines;
    void write_line(std::string_view line) noexcept override { lines.emplace_back(line); }
};

// Detached tasks wait in a queue until the test runs them.
struct TaskQueue {
    std::vector<std::function<void()>> waiting;
    void run_all() {
        for (std::size_t next = 0; next < waiting.size(); ++next) waiting[next]();  // tasks may queue more
        waiting.clear();
    }
};

}  // namespace quorvel::fakes
