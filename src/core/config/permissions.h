#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/result.h"

namespace pindle {

struct ScopeRule {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct Permission {
    std::string id;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<ScopeRule> scope;
};

// A module's own definition of its permissions and its default set.
struct ModulePermissions {
    std::vector<Permission> permissions;
    std::vector<std::string> default_set;  // permission ids, or "<module>:default" of other modules
};

enum class CallerOrigin { own, remote };

struct CommandGrant {
    CallerOrigin origin = CallerOrigin::own;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    std::optional<std::string> scope_reference;
};

using BuiltinCommand = std::pair<std::string, std::string>;  // module, command

struct CommandPermissionTable {
    std::map<std::string, ModulePermissions> manifests;
    std::map<BuiltinCommand, std::vector<CommandGrant>> allowed;
    std::map<BuiltinCommand, std::vector<CommandGrant>> denied;
    std::map<std::string, ScopeRule> referenced_scopes;
    std::map<std::string, ScopeRule> module_scopes;
    bool check_own_commands = false;
};

CommandPermissionTable build_permission_table();

// Whether some module of the shell defines the command.
bool is_builtin_command(const CommandPermissionTable& table, std::string_view module,
                        std::string_view command);

// The check before a built-in command runs; the refusal names the command.
Status check_builtin_command(const CommandPermissionTable& table, std::string_view module,
                             std::string_view command, std::string_view window_label,
                             std::string_view webview_label, CallerOrigin origin);

// Whether a URL is admitted by the link opener's module scope.
bool opener_admits_url(const CommandPermissionTable& table, std::string_view url);

}  // namespace pindle
