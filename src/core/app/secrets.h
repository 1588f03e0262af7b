#pragma once

// The two API keys in the credential store: which names exist, how a key is shown masked,
// and the three commands that store, clear and describe a key. No function here returns
// a stored key.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "core/result.h"
#include "core/services/secret_store.h"

namespace pindle {

// The application identifier, under which both keys are stored.
inline constexpr std::string_view SECRET_SERVICE = "roduzi.nortavi.pindlevoice";
// The credential store takes at most this many UTF-16 code units (2,560 bytes).
inline constexpr std::size_t MAX_SECRET_UTF16_UNITS = 1280;

struct SecretStatus {
    bool exists = false;
    std::string masked;
};

bool is_secret_name(std::string_view name);

std::string mask_secret(std::string_view text);
std::string serialize_secret_status(const SecretStatus& status);

Result<std::unique_ptr<SecretEntry>> open_secret_entry(SecretStore& store, std::string_view name);

Status set_secret(SecretStore& store, std::string_view name, std::string_view value);
Status clear_secret(SecretStore& store, std::string_view name);
Result<SecretStatus> get_secret_status(SecretStore& store, std::string_view name);

// The application's store, or one whose every open fails when the platform has none.
SecretStore& secret_store_of(const AppHandle& app);

}  // namespace pindle
