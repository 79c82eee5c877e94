// Build tool: turns the start page and the window icon into C++ sources.
//
//   embed start-page OUT.cpp DIR NAME=VALUE... -- FILE...
//       Brotli-compresses each FILE of DIR (after replacing every @NAME@ by
//       VALUE) into the embedded file table, with the script hashes the
//       content security policy needs.
//   embed bytes OUT.cpp SYMBOL FILE
//       Embeds FILE as it is under quorvel::SYMBOL.
//   embed scripts OUT.cpp DIR FILE...
//       Embeds the scripts as texts, found by file name with quorvel::embedded_script().
#include <brotli/encode.h>
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_if_changed(const std::string& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::ostringstream content;
        content << old.rdbuf();
        if (content.str() == text) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// "'sha256-<Base64>'" of the script with CRLF pairs turned into LF.
std::string script_hash(const std::string& script) {
    std::string normalised;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
        normalised.push_back(script[i]);
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + base64 + "'";
}

// Contents of <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while ((at = html.find("<script", at)) != std::string::npos) {
        const std::size_t tag_end = html.find('>', at);
        const std::size_t close = html.find("</script>", tag_end);
        if (tag_end == std::string::npos || close == std::string::npos) break;
        if (html.substr(at, tag_end - at).find("src=") == std::string::npos) {
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        at = close;
    }
    return scripts;
}

std::string byte_array(const std::string& name, const std::string& data) {
    std::ostringstream out;
    out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << ',';
    }
    if (data.empty()) out << " 0";
    out << "\n};\n";
    return out.str();
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

void substitute(std::string& text, const std::vector<std::pair<std::string, std::string>>& defines) {
    for (const auto& [name, value] : defines) {
        const std::string token = "@" + name + "@";
        for (std::size_t at = 0; (at = text.find(token, at)) != std::string::npos; at += value.size()) {
            text.replace(at, token.size(), value);
        }
    }
}

int embed_start_page(int argc, char** argv) {
    const std::string out_path = argv[2];
    const std::string dir = argv[3];
    std::vector<std::pair<std::string, std::string>> defines;
    int i = 4;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        const std::string define = argv[i];
        const std::size_t eq = define.find('=');
        if (eq == std::string::npos) throw std::runtime_error("expected NAME=VALUE, got " + define);
        defines.emplace_back(define.substr(0, eq), define.substr(eq + 1));
    }
    std::ostringstream arrays, files, globals, documents;
    int inline_count = 0;
    for (++i; i < argc; ++i) {
        const std::string name = argv[i];
        std::string content = read_file(dir + "/" + name);
        substitute(content, defines);
        if (content.find('@') != std::string::npos && name.ends_with(".js")) {
            throw std::runtime_error(name + " still holds an @NAME@ placeholder");
        }
        const std::string symbol = "k_file_" + std::to_string(i);
        arrays << byte_array(symbol, brotli(content));
        files << "    {" << quoted("/" + name) << ", " << symbol << "},\n";
        if (name.ends_with(".js")) globals << "    " << quoted(script_hash(content)) << ",\n";
        if (name.ends_with(".html")) {
            const std::vector<std::string> scripts = inline_scripts(content);
            if (scripts.empty()) continue;
            const std::string list = "k_inline_" + std::to_string(inline_count++);
            arrays << "constexpr std::string_view " << list << "[] = {\n";
            for (const std::string& script : scripts) arrays << "    " << quoted(script_hash(script)) << ",\n";
            arrays << "};\n";
            documents << "    {" << quoted("/" + name) << ", " << list << "},\n";
        }
    }
    std::ostringstream out;
    out << "// Generated by tools/embed.cpp from the start page. Do not edit.\n"
        << "#include \"startpage/file_table.h\"\n\nnamespace quorvel::startpage {\nnamespace {\n\n"
        << arrays.str() << "\nconstexpr EmbeddedFile k_files[] = {\n" << files.str() << "};\n"
        << "constexpr std::string_view k_script_hashes[] = {\n" << globals.str() << "};\n";
    if (inline_count > 0) {
        out << "constexpr DocumentScriptHashes k_documents[] = {\n" << documents.str() << "};\n"
            << "constexpr EmbeddedFileTable k_table{k_files, k_script_hashes, k_documents};\n";
    } else {
        out << "constexpr EmbeddedFileTable k_table{k_files, k_script_hashes, {}};\n";
    }
    out << "\n}  // namespace\n\nconst EmbeddedFileTable& embedded_start_page() { return k_table; }\n\n"
        << "}  // namespace quorvel::startpage\n";
    write_if_changed(out_path, out.str());
    return 0;
}

int embed_bytes(char** argv) {
    const std::string symbol = argv[3];
    std::ostringstream out;
    out << "// Generated by tools/embed.cpp. Do not edit.\n#include <cstdint>\n#include <span>\n\n"
        << "namespace quorvel {\nnamespace {\n" << byte_array("k_bytes", read_file(argv[4])) << "}  // namespace\n\n"
        << "extern const std::span<const std::uint8_t> " << symbol << ";\n"
        << "const std::span<const std::uint8_t> " << symbol << "{k_bytes};\n\n}  // namespace quorvel\n";
    write_if_changed(argv[2], out.str());
    return 0;
}

int embed_scripts(int argc, char** argv) {
    const std::string dir = argv[3];
    std::ostringstream out;
    out << "// Generated by tools/embed.cpp. Do not edit.\n#include <string_view>\n\n"
        << "namespace quorvel {\nnamespace {\n\nstruct Script {\n    std::string_view name;\n"
        << "    std::string_view source;\n};\n\nconstexpr Script k_scripts[] = {\n";
    for (int i = 4; i < argc; ++i) {
        const std::string name = argv[i];
        const std::string source = read_file(dir + "/" + name);
        if (source.find(")js\"") != std::string::npos) throw std::runtime_error(name + " holds the raw-string end");
        out << "    {" << quoted(name) << ", R\"js(" << source << ")js\"},\n";
    }
    out << "};\n\n}  // namespace\n\nstd::string_view embedded_script(std::string_view name) {\n"
        << "    for (const Script& script : k_scripts) {\n        if (script.name == name) return script.source;\n"
        << "    }\n    return {};\n}\n\n}  // namespace quorvel\n";
    write_if_changed(argv[2], out.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start-page" && argc > 4) return embed_start_page(argc, argv);
    if (mode == "bytes" && argc == 5) return embed_bytes(argv);
    if (mode == "scripts" && argc > 4) return embed_scripts(argc, argv);
    std::cerr << "usage: embed start-page OUT.cpp DIR NAME=VALUE... -- FILE... | embed bytes OUT.cpp SYMBOL FILE"
                 " | embed scripts OUT.cpp DIR FILE...\n";
    return 2;
} catch (const std::exception& error) {
    std::cerr << "embed: " << error.what() << '\n';
    return 1;
}
