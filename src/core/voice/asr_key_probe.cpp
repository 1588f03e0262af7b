#include "core/app/secrets.h"
#include "core/voice/readiness.h"

namespace pindle {

// The readiness check looks only at whether the ASR key is stored.
Result<bool> asr_key_exists(const AppHandle& app) {
    auto status = get_secret_status(secret_store_of(app), "asr_api_key");
    if (!status) return fail(status.error());
    return status.value().exists;
}

}  // namespace pindle
