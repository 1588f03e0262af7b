#include <gtest/gtest.h>

#include "config/embedded_assets.h"
#include "core/config/app_context.h"
#include "shell/shell.h"

namespace pindle {
namespace {

// Runs a shell application whose setup step fails; the process must end with 101.
int run_with_failing_setup() {
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    ShellBuilder builder;
    builder.setup([](const AppHandle& app) -> Status {
        EXPECT_TRUE(app->has_window("settings"));
        return fail("indicator could not be built");
    });
    std::exit(builder.run(build_app_context(embedded_assets()), 1, argv));
}

TEST(Startup, FailingSetupStepIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_with_failing_setup(), ::testing::ExitedWithCode(101),
                "Failed to setup app: error encountered during setup hook: indicator could not be built\n");
}

}  // namespace
}  // namespace pindle
