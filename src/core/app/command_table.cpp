/*
 * Turns a page's named call into a native operation and its answer. dispatch_command looks the
 * name up in kCommands. Each handler reads its string arguments with read_string_arg, calls a core
 * service such as the secret store, hotkey or release check, and passes the result or error text
 * to the request's Responder. Most handlers answer before they return. check_latest_release
 * answers later, from its spawned task or from its failure callback.
 */
#include "core/app/command_table.h"

#include <array>
#include <utility>

#include "core/app/release.h"
#include "core/app/secrets.h"
#include "core/json_text.h"
#include "core/utf_text.h"
#include "core/voice/hotkey.h"
#include "core/services/http_client.h"

namespace pindle {



// The checks run in order: args must be an object, the key must be present, and its value must be
// a string. The first failing check gives the error, which names both the key and the command. For
// example, greet with {"name": 3} gives "invalid args `name` for command `greet`: invalid type: …,
// expected a string".
Result<std::string> read_string_arg(std::string_view command, const Json& args,
                                    std::string_view key) {
    auto error = [&](const std::string& reason) {
        return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + reason);
    };
    if (!args.is_object()) return error("invalid type: " + describe_json_value(args) + ", expected a map");
    auto it = args.find(key);
    if (it == args.end()) return error("missing required key " + std::string(key));
    if (!it->is_string()) return error("invalid type: " + describe_json_value(*it) + ", expected a string");
    return it->get<std::string>();
}

std::string greet(std::string_view name) {
    return "Hello, " + std::string(name) + "! You've been greeted from the native side!";
}

namespace {

struct Command {
    std::string_view name;
    void (*run)(const AppHandle& app, const Json& args, Responder& respond);
};

void answer(Responder& respond, Result<Json> result) { respond(std::move(result)); }

// A body that returns nothing answers null.
Result<Json> null_or_error(const Status& s) { return s ? Result<Json>(Json(nullptr)) : fail(s.error()); }

// Each handler returns on the first argument or service error, so the Responder is called exactly
// once on every path through these synchronous handlers.
const std::array kCommands{
    Command{"greet",
            [](const AppHandle&, const Json& args, Responder& respond) {
                auto name = read_string_arg("greet", args, "name");
                if (!name) return answer(respond, fail(name.error()));
                answer(respond, Json(greet(name.value())));
            }},
    Command{"set_secret",
            [](const AppHandle& app, const Json& args, Responder& respond) {
                auto name = read_string_arg("set_secret", args, "name");
                if (!name) return answer(respond, fail(name.error()));
                auto value = read_string_arg("set_secret", args, "value");
                if (!value) return answer(respond, fail(value.error()));
                // The value is wiped after set_secret returns, whether or not the store succeeded,
                // and before the answer is sent.
                Status s = set_secret(secret_store_of(app), name.value(), value.value());
                wipe(value.value());
                answer(respond, null_or_error(s));
            }},
    Command{"clear_secret",
            [](const AppHandle& app, const Json& args, Responder& respond) {
                auto name = read_string_arg("clear_secret", args, "name");
                if (!name) return answer(respond, fail(name.error()));
                Status s = clear_secret(secret_store_of(app), name.value());
                answer(respond, null_or_error(s));
            }},
    Command{"get_secret_status",
            [](const AppHandle& app, const Json& args, Responder& respond) {
                auto name = read_string_arg("get_secret_status", args, "name");
                if (!name) return answer(respond, fail(name.error()));
                auto status = get_secret_status(secret_store_of(app), name.value());
                if (!status) return answer(respond, fail(status.error()));
                // The status is written as JSON text and parsed back, so the page receives an
                // object rather than a string.
                answer(respond, Json::parse(serialize_secret_status(status.value())));
            }},
    Command{"get_hotkey",
            [](const AppHandle&, const Json&, Responder& respond) {
                auto hotkey = get_hotkey();
                if (!hotkey) return answer(respond, fail(hotkey.error()));
                answer(respond, Json(hotkey.value()));
            }},
    Command{"set_hotkey",
            [](const AppHandle& app, const Json& args, Responder& respond) {
                auto value = read_string_arg("set_hotkey", args, "value");
                if (!value) return answer(respond, fail(value.error()));
                auto hotkey = set_hotkey(app, value.value());
                if (!hotkey) return answer(respond, fail(hotkey.error()));
                answer(respond, Json(hotkey.value()));
            }},
    Command{"test_hotkey_conflict",
            [](const AppHandle& app, const Json& args, Responder& respond) {
                auto value = read_string_arg("test_hotkey_conflict", args, "value");
                if (!value) return answer(respond, fail(value.error()));
                answer(respond, Json(test_hotkey_conflict(app, value.value())));
            }},
    Command{"check_latest_release",
            [](const AppHandle& app, const Json&, Responder& respond) {
                // The only asynchronous command: answered by its task when the check ends.
                app->spawn(
                    [app, respond] {
                        // Every platform supplies its HTTP client.
                        auto release = check_latest_release(*app->platform().http);
                        // Both this task and the spawn failure callback hold their own copy of
                        // respond. The failure callback answers if the task throws or cannot be
                        // started.
                        if (!release) return respond(fail(release.error()));
                        respond(Json::parse(serialize_latest_release(release.value())));
                    },
                    [respond](const std::string& why) { respond(fail(why)); });
            }},
};

}  // namespace

// A linear scan of the fixed table; the first entry whose name matches runs. The request's args
// and Responder are passed by reference to the handler, so an asynchronous handler must copy the
// Responder.
bool dispatch_command(const AppHandle& app, CommandRequest request) {
    for (const Command& command : kCommands) {
        if (command.name == request.name) {
            command.run(app, request.args, request.respond);
            return true;
        }
    }
    // An unknown name leaves the Responder uncalled, and the shell sends its own not-found error.
    return false;
}

}  // namespace pindle
