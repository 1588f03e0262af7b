/*
 * Checks dispatch_command on the greet command. A call is handled only when its name matches
 * exactly. A handled call answers once, either with greet's text or with an error that names the
 * bad argument key and the command. Each call runs against a fresh fake app.
 */
#include "core/app/command_table.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace pindle {
namespace {



// Runs one call through the table and returns what the page would receive.
struct Call {
    bool handled = false;
    int answers = 0;
    std::optional<Result<Json>> reply;
};

// The reply callback counts answers as well as storing the last one, so a test can tell a single
// answer from several. It writes into the local result, which is returned once dispatch_command
// comes back, so only answers given by then are seen.
Call call(const std::string& name, Json args) {
    auto app = testing::FakeApp::make();
    Call result;
    result.handled = dispatch_command(app, {name, std::move(args), [&](Result<Json> reply) {
                                                ++result.answers;
                                                result.reply.emplace(std::move(reply));
                                            }});
    return result;
}

TEST(CommandTable, GreetAnswersInline) {
    // Extra keys are ignored, and the name passes through unchanged. Even empty or padded with
    // spaces, it sits between "Hello, " and "! " at the start of the reply.
    for (const std::string name : {"Ada", "", "  spaced  "}) {
        Call c = call("greet", {{"name", name}, {"extra", 1}});
        ASSERT_TRUE(c.handled);
        ASSERT_EQ(c.answers, 1);
        ASSERT_TRUE(c.reply->ok());
        EXPECT_EQ(c.reply->value(), Json(greet(name)));
        EXPECT_EQ(c.reply->value().get<std::string>().rfind("Hello, " + name + "! ", 0), 0u);
    }
}

TEST(CommandTable, NamesMatchExactly) {
    for (const char* name : {"Greet", " greet", "greet ", "GREET", "", "gree"}) {
        Call c = call(name, {{"name", "x"}});
        EXPECT_FALSE(c.handled) << '"' << name << '"';
        EXPECT_EQ(c.answers, 0);
    }
}

TEST(CommandTable, ArgumentErrorsNameKeyAndCommand) {
    struct Case {
        Json args;
        std::string error;
    };
    // Keys match case-sensitively, so a key spelled Name counts as missing.
    const Case cases[] = {
        {Json::object(), "invalid args `name` for command `greet`: missing required key name"},
        {{{"name", nullptr}}, "invalid args `name` for command `greet`: invalid type: null, expected a string"},
        {{{"name", 5}}, "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
        {{{"name", true}}, "invalid args `name` for command `greet`: invalid type: boolean `true`, expected a string"},
        {{{"name", Json::array()}}, "invalid args `name` for command `greet`: invalid type: sequence, expected a string"},
        {{{"name", Json::object()}}, "invalid args `name` for command `greet`: invalid type: map, expected a string"},
        {{{"Name", "x"}}, "invalid args `name` for command `greet`: missing required key name"},
    };
    for (const Case& c : cases) {
        Call result = call("greet", c.args);
        ASSERT_TRUE(result.handled);
        ASSERT_EQ(result.answers, 1);
        ASSERT_FALSE(result.reply->ok()) << c.args.dump();
        EXPECT_EQ(result.reply->error(), c.error);
    }
}

}  // namespace
}  // namespace pindle
