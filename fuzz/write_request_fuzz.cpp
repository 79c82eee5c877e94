// What a page sends to write a file (the path and options headers, a JSON body of bytes,
// dialog options) is outside input: it must decode to a value or a failure text.
#include <cstdint>
#include <string_view>

#include "bridge/dialog_request.h"
#include "bridge/write_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string first(input.substr(0, split));
    const std::string rest(split == std::string_view::npos ? std::string_view{} : input.substr(split + 1));

    (void)quorvel::path_from_header({{"path", first}});
    (void)quorvel::write_options_from_header({{"options", rest}});
    const nlohmann::json json = nlohmann::json::parse(rest, nullptr, false);
    if (!json.is_discarded()) {
        (void)quorvel::bytes_from_json(json);
        (void)quorvel::open_options_from_json(json);
        for (auto kind : {quorvel::FileDialogRequest::Kind::open, quorvel::FileDialogRequest::Kind::save}) {
            (void)quorvel::decode_dialog_request(json, kind, [](const std::string&) { return false; });
        }
    }
    return 0;
}
