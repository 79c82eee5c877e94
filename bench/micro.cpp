// Micro-benchmarks of the start-up work done in the core: answering the start
// page's requests (Brotli decompression, content type, policy header) and
// building the application configuration and what the window adds to its web
// view (the bridge's isolated-world script, the top-frame navigation rules).
#include <benchmark/benchmark.h>

#include "bridge/page_bridge.h"
#include "bridge/page_scripts.h"
#include "bridge/top_frame_rules.h"
#include "shell/app_config.h"
#include "shell/build_settings.h"
#include "startpage/serve.h"

namespace {

// Times startpage::serve alone for one address: the policy header and the compiled-in table are
// fetched once before the loop, so each iteration pays only for the answer (decompression, content
// type, header). A non-200 status marks the benchmark as skipped with an error.
void serve_address(benchmark::State& state, const char* address) {
    const std::optional<std::string> policy = quorvel::content_security_policy_for(quorvel::k_build_settings.cloud_host);
    const auto& table = quorvel::startpage::embedded_start_page();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = quorvel::startpage::serve(address, table, policy);
        if (response.status != 200) state.SkipWithError("the start page did not answer 200");
        // Only the last iteration's body size is kept; it stands for every iteration because the
        // address and table do not change inside the loop.
        bytes = response.body.size();
        benchmark::DoNotOptimize(response);
    }
    // Throughput is iterations times body size, e.g. 20000 iterations of a 40000-byte body report
    // 8×10^8 bytes; body_bytes shows the size itself.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["body_bytes"] = static_cast<double>(bytes);
}

void BM_build_app_config(benchmark::State& state) {
    for (auto _ : state) {
        auto config = quorvel::build_app_config(quorvel::k_build_settings);
        if (!config) state.SkipWithError("the configuration did not build");
        // DoNotOptimize keeps the built configuration observable, so the compiler cannot drop the
        // build as unused.
        benchmark::DoNotOptimize(config);
    }
}

void BM_isolated_world_script(benchmark::State& state) {
    for (auto _ : state) {
        // A new key is made on every iteration, so its generation is timed together with the
        // script text built around it.
        auto script = quorvel::isolated_world_script(quorvel::make_bridge_key());
        benchmark::DoNotOptimize(script);
    }
}

void BM_top_frame_block_rules(benchmark::State& state) {
    // The hosts are built once outside the loop; only the building of the block rules is timed.
    const quorvel::NavigationHosts hosts{std::string(quorvel::k_build_settings.cloud_host), "quorvel://localhost"};
    for (auto _ : state) {
        auto rules = quorvel::top_frame_block_rules(hosts);
        benchmark::DoNotOptimize(rules);
    }
}

// The native half of a small granted call: decode, key and caller checks, grants, answer.
void BM_bridge_call(benchmark::State& state) {
    // Everything up to the loop is setup and is not timed: the configuration's grants, a router
    // with a single handler that answers true, and a bridge over that router.
    auto config = quorvel::build_app_config(quorvel::k_build_settings);
    if (!config) return state.SkipWithError("the configuration did not build");
    quorvel::CommandRouter router(config->grants);
    router.add("plugin:notification|is_permission_granted",
               [](quorvel::CommandCall, const quorvel::Reply& reply) { reply(nlohmann::json(true)); });
    const quorvel::PageBridge bridge(router, quorvel::make_bridge_key(), "quorvel://localhost", {});
    const std::string page = "https://" + std::string(quorvel::k_build_settings.cloud_host) + "/";
    // The message is four lines: the bridge's own key, the page address, a fixed 32-character
    // field, then the JSON call. The same page address and the frame "main" are passed to receive,
    // so the key and caller checks see a matching caller.
    const std::string message = bridge.key() + "\n" + page + "\n0123456789abcdef0123456789abcdef\n" +
                                R"({"id":17,"cmd":"plugin:notification|is_permission_granted","args":{}})";
    // Summing the envelope sizes shows afterwards whether the reply callback ever ran.
    std::size_t answers = 0;
    for (auto _ : state) {
        bridge.receive(message, page, "main", [&](std::string envelope) {
            answers += envelope.size();
            benchmark::DoNotOptimize(envelope);
        });
    }
    // If no envelope came back, the call was refused somewhere on the way, and the run is marked
    // skipped instead of reporting the cost of a refusal.
    if (answers == 0) state.SkipWithError("the call was not answered");
}

}  // namespace

// Each capture registers a separate benchmark under its own name, one for the root document and
// one for start.js.
BENCHMARK_CAPTURE(serve_address, root_document, "quorvel://localhost/");
BENCHMARK_CAPTURE(serve_address, start_js, "quorvel://localhost/start.js");
BENCHMARK(BM_build_app_config);
BENCHMARK(BM_isolated_world_script);
BENCHMARK(BM_top_frame_block_rules);
BENCHMARK(BM_bridge_call);

BENCHMARK_MAIN();
