#pragma once

#include "core/result.h"

namespace pindle {

// Whether the platform plugin that Qt will pick has a display to show on, asked before Qt
// itself would abort without one. The error names what is missing.
Status check_display();

}  // namespace pindle
