#pragma once

#include <functional>
#include <string>
#include <string_view>


#include "core/app/app_handle.h"
#include "core/json_text.h"
#include "core/result.h"

namespace pindle {

// Answers one page call, once: the reply as JSON, or the error text. May be called from any
// thread; the shell carries the answer to the page.
using Responder = std::function<void(Result<Json>)>;

struct CommandRequest {
    std::string name;
    Json args;  // the call's argument object
    Responder respond;
};

// The system's command table. Returns false, without answering, for a name it does not know;
// the shell then answers with its not-found error.
bool dispatch_command(const AppHandle& app, CommandRequest request);

// Reads a string argument by key; the error names the key and the command.
Result<std::string> read_string_arg(std::string_view command, const Json& args,
                                    std::string_view key);

std::string greet(std::string_view name);

}  // namespace pindle
