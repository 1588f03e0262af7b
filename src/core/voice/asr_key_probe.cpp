#include "core/voice/readiness.h"

namespace pindle {

// Placeholder until the credential commands are joined: reads nothing.
Result<bool> asr_key_exists(const AppHandle&) { return fail("secret store not available"); }

}  // namespace pindle
