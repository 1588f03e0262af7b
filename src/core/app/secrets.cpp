#include "core/app/secrets.h"

#include <optional>

#include "core/json_text.h"
#include "core/utf_text.h"

namespace pindle {

namespace {

constexpr std::string_view kSecretNames[] = {"asr_api_key", "polish_api_key"};

Error unknown_name() { return fail("unknown secret name"); }

// Stands in for a platform without a credential store.
class NoSecretStore final : public SecretStore {
public:
    Result<std::unique_ptr<SecretEntry>> open(std::string_view, std::string_view) override {
        return fail("no credential store is available on this system");
    }
};

// The number of code points with the byte offsets where the first four end and the last
// four begin; nullopt for text that is not valid UTF-8.
struct Split {
    std::size_t code_points = 0;
    std::size_t head_end = 0;
    std::size_t tail_start = 0;
};

std::optional<Split> split_code_points(std::string_view text) {
    Split split;
    std::size_t starts[4] = {};  // where the last four code points started
    for (std::size_t pos = 0; pos < text.size();) {
        starts[split.code_points % 4] = pos;
        if (!next_code_point(text, pos)) return std::nullopt;
        ++split.code_points;
        if (split.code_points == 4) split.head_end = pos;
    }
    split.tail_start = starts[split.code_points % 4];
    return split;
}

}  // namespace

bool is_secret_name(std::string_view name) {
    for (std::string_view accepted : kSecretNames) {
        if (name == accepted) return true;
    }
    return false;
}

std::string mask_secret(std::string_view text) {
    auto split = split_code_points(text);
    // Texts come from the credential store already decoded; anything else shows as short.
    if (!split) return "****";
    if (split->code_points == 0) return "";
    if (split->code_points <= 8) return "****";
    return std::string(text.substr(0, split->head_end)) + "..." +
           std::string(text.substr(split->tail_start));
}

std::string serialize_secret_status(const SecretStatus& status) {
    Json j;
    j["exists"] = status.exists;
    j["masked"] = status.masked;
    return j.dump();
}

Result<std::unique_ptr<SecretEntry>> open_secret_entry(SecretStore& store, std::string_view name) {
    auto entry = store.open(SECRET_SERVICE, name);
    if (!entry) return fail("failed to open secret store: " + entry.error());
    return std::move(entry).value();
}

Status set_secret(SecretStore& store, std::string_view name, std::string_view value) {
    if (!is_secret_name(name)) return unknown_name();
    if (value.empty()) return clear_secret(store, name);
    auto entry = open_secret_entry(store, name);
    if (!entry) return fail(entry.error());
    // Checked here so that neither platform writes anything it would have to refuse.
    auto units = utf16_length(value);
    if (!units) return fail("failed to save secret: the key is not valid UTF-8 text");
    if (*units > MAX_SECRET_UTF16_UNITS) {
        return fail("failed to save secret: the key is longer than the credential store's "
                    "limit of 2560 bytes in UTF-16");
    }
    if (auto s = entry.value()->write(value); !s) return fail("failed to save secret: " + s.error());
    return Ok{};
}

Status clear_secret(SecretStore& store, std::string_view name) {
    if (!is_secret_name(name)) return unknown_name();
    auto entry = open_secret_entry(store, name);
    if (!entry) return fail(entry.error());
    auto removed = entry.value()->remove();
    if (!removed) return fail("failed to clear secret: " + removed.error());
    return Ok{};
}

Result<SecretStatus> get_secret_status(SecretStore& store, std::string_view name) {
    if (!is_secret_name(name)) return unknown_name();
    auto entry = open_secret_entry(store, name);
    if (!entry) return fail(entry.error());
    auto read = entry.value()->read();
    if (!read) return fail("failed to read secret status: " + read.error());
    SecretStatus status;
    if (std::optional<std::string>& text = read.value()) {
        status.exists = true;
        status.masked = mask_secret(*text);
        wipe(*text);
    }
    return status;
}

SecretStore& secret_store_of(const AppHandle& app) {
    // Never destroyed: a task may ask for it while static objects go at exit.
    static NoSecretStore* missing = new NoSecretStore;
    SecretStore* store = app->platform().secrets;
    return store ? *store : *missing;
}

}  // namespace pindle
