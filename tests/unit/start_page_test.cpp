/*
 * Tests the embedded start page against the source files in QUORVEL_SOURCE_DIR/dist.
 * path_of_request and select_file map a URL to an embedded key, with "/index.html" for anything
 * unknown. serve decompresses the selected file, sets its content type and attaches the content
 * security policy only to HTML. The script's cloud-origin placeholder and the hash in the policy
 * are checked against values computed from the sources.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "shell/app_config.h"
#include "startpage/brotli.h"
#include "startpage/policy_header.h"
#include "startpage/request_path.h"
#include "startpage/serve.h"

namespace quorvel::startpage {
namespace {

std::string read_source(const std::string& name) {
    // Binary mode keeps the file's bytes exactly as stored, including CRLF line ends.
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/dist/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string expected_script() {
    std::string script = read_source("start.js");
    const std::string token = "@CLOUD_ORIGIN@";
    script.replace(script.find(token), token.size(), "https://" QUORVEL_CLOUD_HOST);
    return script;
}

// A single policy for the cloud host, shared by every serve call in these tests.
const std::optional<std::string> k_policy = content_security_policy_for(QUORVEL_CLOUD_HOST);

TEST(StartPage, RequestPathsSelectFiles) {
    struct Case {
        const char* url;
        const char* key;
    };
    // Queries and fragments are cut off, one trailing slash is dropped and percent escapes are
    // decoded before matching. Only the path counts, so the http form selects a file too.
    const Case cases[] = {
        {"quorvel://localhost", "/index.html"},
        {"quorvel://localhost/", "/index.html"},
        {"quorvel://localhost/index.html", "/index.html"},
        {"quorvel://localhost/start.css?v=2", "/start.css"},
        {"quorvel://localhost/start.css#x", "/start.css"},
        {"quorvel://localhost/start.css/", "/start.css"},
        {"quorvel://localhost/start.css//", "/index.html"},  // only one trailing slash is dropped
        {"quorvel://localhost/index", "/index.html"},
        {"quorvel://localhost/missing.png", "/index.html"},
        {"quorvel://localhost/mark%2Esvg", "/mark.svg"},
        {"quorvel://localhost/%2Fstart.js", "/index.html"},  // "//start.js" after decoding: one slash removed
        {"quorvel://localhost/st%C3%28rt.js", "/index.html"},  // invalid UTF-8 is replaced, not refused
        {"quorvel://localhost/?a=/start.css", "/index.html"},
        {"quorvel://localhost/#/start.js", "/index.html"},
        {"http://quorvel.localhost/start.js", "/start.js"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(select_file(path_of_request(c.url), embedded_start_page()), c.key) << c.url;
    }
}

TEST(StartPage, ServesDecompressedFilesWithTheirTypesAndPolicyOnHtmlOnly) {
    struct Case {
        const char* url;
        const char* source;
        const char* type;
        bool policy;
    };
    const Case cases[] = {
        {"quorvel://localhost/", "index.html", "text/html", true},
        {"quorvel://localhost/missing.png", "index.html", "text/html", true},
        {"quorvel://localhost/start.css", "start.css", "text/css", false},
        {"quorvel://localhost/start.js", "start.js", "text/javascript", false},
        {"quorvel://localhost/mark%2Esvg", "mark.svg", "image/svg+xml", false},
    };
    for (const Case& c : cases) {
        const Response response = serve(c.url, embedded_start_page(), k_policy);
        EXPECT_EQ(response.status, 200) << c.url;
        EXPECT_EQ(response.content_type, c.type) << c.url;
        // Each body must equal its decompressed source, and the script must match with the cloud
        // origin filled in.
        EXPECT_EQ(response.body, std::string(c.source) == "start.js" ? expected_script() : read_source(c.source))
            << c.url;
        EXPECT_EQ(response.content_security_policy.has_value(), c.policy) << c.url;
    }
}

TEST(StartPage, ScriptHashIsOfTheScriptWithLineFeedsOnly) {
    const std::string script = expected_script();
    ASSERT_NE(script.find("\r\n"), std::string::npos) << "the script is stored with CRLF line ends";
    std::string normalised;
    // Drops each '\r' that directly precedes a '\n'. A lone '\r' is kept.
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (!(script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n')) normalised.push_back(script[i]);
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size());
    // A 32-byte digest encodes to 44 base64 characters plus a NUL, which fits in 64.
    char base64[64];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    const std::string hash = std::string("'sha256-") + base64 + "'";

    ASSERT_EQ(embedded_start_page().script_hashes.size(), 1u);
    EXPECT_EQ(embedded_start_page().script_hashes[0], hash);
    const Response response = serve("quorvel://localhost/index.html", embedded_start_page(), k_policy);
    // The served policy lists the script's hash in script-src, and connect-src names the cloud
    // origin.
    EXPECT_EQ(*response.content_security_policy,
              "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self' " + hash +
                  "; connect-src https://" QUORVEL_CLOUD_HOST);
}

TEST(StartPage, ScriptNamesTheCloudOnce) {
    const std::string script = expected_script();
    // The filled-in script must hold the cloud origin, with a trailing slash, in the CLOUD
    // constant.
    EXPECT_NE(script.find("const CLOUD = 'https://" QUORVEL_CLOUD_HOST "/';"), std::string::npos);
}

TEST(PolicyHeader, AddsHashesToScriptSrc) {
    const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
    // With no script-src present, one is appended holding 'self' and the hashes.
    EXPECT_EQ(build_policy_header("default-src 'self'", hashes),
              "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'");
    // An existing script-src keeps its sources and gains 'self' and the hashes after them.
    EXPECT_EQ(build_policy_header("script-src https://cdn", hashes),
              "script-src https://cdn 'self' 'sha256-A' 'sha256-B'");
    // Extra spaces are trimmed, empty directives between semicolons are dropped, and nothing is
    // added when there are no hashes.
    EXPECT_EQ(build_policy_header(" default-src  'self' ;; img-src data: ", {}), "default-src 'self'; img-src data:");
    EXPECT_EQ(build_policy_header("", {}), "");
}

TEST(Brotli, RefusesDamagedStreams) {
    const auto& file = *embedded_start_page().find("/start.js");
    // The first half of a valid stream fails, which shows a stream cut short is refused.
    EXPECT_FALSE(brotli_decompress(file.compressed.first(file.compressed.size() / 2)));
    const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Four arbitrary bytes fail, and so does empty input.
    EXPECT_FALSE(brotli_decompress(garbage));
    EXPECT_FALSE(brotli_decompress({}));
}

}  // namespace
}  // namespace quorvel::startpage
