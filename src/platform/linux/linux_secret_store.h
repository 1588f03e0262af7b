#pragma once

#include <chrono>
#include <memory>

#include "core/services/secret_store.h"

namespace pindle {

// The Secret Service through libsecret: one item per key in the default collection, with the
// attributes service and account, labelled "<account>.<service>". Every call to the service
// is cancelled after `deadline`, so a stuck service costs a bounded wait and an error text
// instead of a frozen program.
std::unique_ptr<SecretStore> make_linux_secret_store(
    std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace pindle
