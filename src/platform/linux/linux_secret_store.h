#pragma once

#include <chrono>
#include <memory>

#include "core/services/secret_store.h"

namespace pindle {

// The Secret Service through libsecret: one item per key in the default collection, with the
// attributes service and account, labelled "<account>.<service>". One connection with its
// session serves every entry for the store's life and is opened again when the service is
// lost; every item is still asked for anew at each call. Every command is cancelled after
// `deadline`, so a stuck service costs a bounded wait and an error text instead of a frozen
// program. Callable from any thread.
std::unique_ptr<SecretStore> make_linux_secret_store(
    std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace pindle
