#pragma once

#include <memory>

#include "core/services/secret_store.h"

namespace pindle {

// The Windows Credential Manager: one generic credential per key, found by the target name
// "<account>.<service>", holding the key as UTF-16LE without terminator.
std::unique_ptr<SecretStore> make_win_secret_store();

}  // namespace pindle
