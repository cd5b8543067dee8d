// vocarra-cli text: one JSON request per input line, one JSON answer per line.
//
//   {"fn":"fast_cleanup","text":"..."}              -> {"result":"..."}
//   {"fn":"fix_spoken_addresses","text":"..."}      -> {"result":"..."}
//   {"fn":"apply_replacements","text":"...","replacements":[[heard,typed],...]}
//                                                   -> {"result":"..."}
//   {"fn":"learn_from_edit","original":"...","edited":"..."}
//                                                   -> {"result":null} or {"result":[heard,typed]}
// A request that cannot be served gets {"error":"..."} and the next line is read.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "core/json_file.h"
#include "core/settings.h"
#include "text/text.h"
#include "tools/cli/commands.h"

namespace vocarra::cli {
namespace {

std::string string_field(const Json& request, const char* name) {
    const auto it = request.find(name);
    if (it == request.end() || !it->is_string()) {
        throw std::invalid_argument(std::string("\"") + name + "\" must be a string");
    }
    return it->get<std::string>();
}

Json answer(const std::string& line) {
    const Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded()) {
        throw std::invalid_argument("not a JSON line");
    }
    if (!request.is_object()) {
        throw std::invalid_argument("a request is a JSON object");
    }
    const std::string fn = string_field(request, "fn");
    if (fn == "fast_cleanup") {
        return fast_cleanup(string_field(request, "text"));
    }
    if (fn == "fix_spoken_addresses") {
        return fix_spoken_addresses(string_field(request, "text"));
    }
    if (fn == "apply_replacements") {
        // An absent or malformed list, or malformed entries, read as a settings file would.
        const auto it = request.find("replacements");
        const auto list =
            it == request.end() ? std::vector<Replacement>{} : replacements_from_json(*it);
        return apply_replacements(string_field(request, "text"), list);
    }
    if (fn == "learn_from_edit") {
        const auto learned =
            learn_from_edit(string_field(request, "original"), string_field(request, "edited"));
        return learned ? Json::array({learned->heard, learned->typed}) : Json(nullptr);
    }
    throw std::invalid_argument("unknown fn \"" + fn + "\"");
}

void print(const Json& value) {
    const auto text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int text(int argc, char**) {
    if (argc != 0) {
        std::fprintf(stderr,
                     "usage: vocarra-cli text < requests.jsonl\n"
                     "  one JSON object per line: {\"fn\": \"fast_cleanup\" | "
                     "\"fix_spoken_addresses\" | \"apply_replacements\" | \"learn_from_edit\", "
                     "...}\n");
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        try {
            print(Json{{"result", answer(line)}});
        } catch (const std::exception& e) {
            print(Json{{"error", e.what()}});
        }
    }
    return 0;
}

}  // namespace vocarra::cli
