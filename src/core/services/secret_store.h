#pragma once

// The operating system's credential store, one entry per (service, account).
// Error texts are the store's own description of the cause; they never hold a secret.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pindle {

enum class Deletion { deleted, missing };

class SecretEntry {
public:
    virtual ~SecretEntry() = default;
    // The stored text, or nullopt when the entry does not exist.
    virtual Result<std::optional<std::string>> read() = 0;
    // Creates the entry or replaces its text.
    virtual Status write(std::string_view text) = 0;
    virtual Result<Deletion> remove() = 0;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual Result<std::unique_ptr<SecretEntry>> open(std::string_view service,
                                                      std::string_view account) = 0;
};

}  // namespace pindle
