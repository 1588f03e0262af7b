// The release record reader never crashes, refuses with its one error form, and whatever it
// accepts is written and read again to the same record and the same text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/app/release.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = pindle::parse_latest_release(input);
    if (!first) {
        const std::string& error = first.error();
        if (error.rfind("failed to parse release metadata: ", 0) != 0 || error.find(" at line ") == std::string::npos)
            broken("refusal without the reader's form", input);
        return 0;
    }
    const std::string written = pindle::serialize_latest_release(first.value());
    const auto second = pindle::parse_latest_release(written);
    if (!second) broken("the written record does not read again", written);
    if (!(second.value() == first.value())) broken("the record changed on its way through the writer", input);
    if (pindle::serialize_latest_release(second.value()) != written) broken("the written text changed", input);
    return 0;
}
