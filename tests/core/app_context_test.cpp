/*
 * Checks what the built-in application context holds, how semantic versions are parsed, that a
 * task can run on a thread with a stack of a given size, and the table of command permissions. The
 * permission tests check the table's counts, which commands each module opens, how a call is
 * judged by module, command, window and caller origin, and which URLs the opener admits. Each
 * permission test builds its own table.
 */
#include "core/config/app_context.h"

#include <gtest/gtest.h>

namespace pindle {
namespace {

// An empty embedded-file table; the first test checks that the context refers to this very object
// by address.
const EmbeddedFileTable kNoFiles{};

TEST(AppContext, IdentityWindowAndPackage) {
    const AppContext ctx = build_app_context(kNoFiles);
    EXPECT_EQ(ctx.config.product_name, "Pindle Voice");
    EXPECT_EQ(ctx.config.version, "0.1.0");
    EXPECT_EQ(ctx.config.identifier, "roduzi.nortavi.pindlevoice");
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const WindowSettings& w = ctx.config.windows[0];
    EXPECT_EQ(w.label, "settings");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Pindle Voice");
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_TRUE(w.create && !w.visible && w.decorations && w.resizable && w.closable && w.focus);
    EXPECT_FALSE(w.transparent || w.always_on_top || w.skip_taskbar || w.incognito || w.use_https_scheme);
    EXPECT_FALSE(ctx.config.security.csp.has_value());
    EXPECT_EQ(ctx.config.build.dev_url, "http://localhost:1420/");
    // The size check also fails when the stored string carries extra bytes after its 22 visible
    // characters, which the equality check alone might not catch.
    EXPECT_EQ(ctx.config.build.dev_url.size(), 22u);
    EXPECT_EQ(ctx.config.build.frontend_dist, "../dist");
    EXPECT_EQ(ctx.config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(ctx.config.plugins.empty());
    EXPECT_EQ(ctx.package_info.name, "Pindle Voice");
    EXPECT_EQ(ctx.package_info.version.major, 0u);
    EXPECT_EQ(ctx.package_info.version.minor, 1u);
    EXPECT_EQ(ctx.package_info.version.patch, 0u);
    EXPECT_TRUE(ctx.package_info.version.pre.empty() && ctx.package_info.version.build.empty());
    EXPECT_EQ(ctx.package_info.authors, "you");
    EXPECT_EQ(ctx.package_info.description, "Standalone Windows desktop AI voice input app");
    EXPECT_EQ(ctx.package_info.crate_name, "pindle-voice");
    EXPECT_EQ(ctx.default_window_icon.width, 16u);
    EXPECT_EQ(ctx.default_window_icon.height, 16u);
    EXPECT_NE(ctx.default_window_icon.rgba, nullptr);
    // The context points at the table it was built from rather than holding its own copy.
    EXPECT_EQ(ctx.assets, &kNoFiles);
}

TEST(AppContext, SemanticVersions) {
    EXPECT_TRUE(parse_semantic_version("1.22.333-rc.1+b5"));
    // The bad inputs cover an empty string, too few parts, a non-numeric part, a leading zero and
    // a fourth part; the good one carries both a pre-release and build metadata.
    for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3.4"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(AppContext, ContextThreadRunsWithItsOwnLargeStack) {
    bool ran = false;
    // A frame larger than a default thread stack would overflow without the 8 MiB.
    ASSERT_TRUE(run_on_thread_with_stack(8u << 20, [&] {
        // Volatile keeps the writes and the read in place, so the 6 MiB array really occupies the
        // stack, and touching both ends uses all of it.
        volatile char big[6u << 20];
        big[0] = 1;
        big[sizeof(big) - 1] = 1;
        ran = big[0] == 1;
    }));
    EXPECT_TRUE(ran);
}

TEST(Permissions, OpenCommandsPerModule) {
    const CommandPermissionTable table = build_permission_table();
    EXPECT_EQ(table.manifests.size(), 14u);
    EXPECT_EQ(table.allowed.size(), 97u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.referenced_scopes.empty());
    EXPECT_FALSE(table.check_own_commands);
    std::map<std::string, int> open;
    // Every opened command has exactly one grant, for both windows, from the own origin only, with
    // no webview pattern.
    for (const auto& [command, grants] : table.allowed) {
        ++open[command.first];
        ASSERT_EQ(grants.size(), 1u);
        EXPECT_EQ(grants[0].window_patterns, (std::vector<std::string>{"indicator", "settings"}));
        EXPECT_TRUE(grants[0].webview_patterns.empty());
        EXPECT_EQ(grants[0].origin, CallerOrigin::own);
    }
    // The counts add up to the 97 allowed commands: 8+4+5+22+8+1+12+4+28+3+2 = 97.
    const std::map<std::string, int> expected{{"app", 8},  {"event", 4},    {"image", 5},
                                              {"menu", 22}, {"path", 8},    {"resources", 1},
                                              {"tray", 12}, {"webview", 4}, {"window", 28},
                                              {"autostart", 3}, {"opener", 2}};
    EXPECT_EQ(open, expected);
    int defined = 0;
    for (const auto& [module, manifest] : table.manifests)
        for (const Permission& p : manifest.permissions) defined += static_cast<int>(p.commands_allowed.size());
    // The 14 manifests define 180 commands in all, but only 97 of them are opened.
    EXPECT_EQ(defined, 180);
}

TEST(Permissions, CheckByWindowAndOrigin) {
    const CommandPermissionTable t = build_permission_table();
    struct Case {
        const char* module;
        const char* command;
        const char* window;
        CallerOrigin origin;
        bool allowed;
    };
    // The refusals cover an unknown window, a remote caller, modules with no grant at all, and
    // defined commands that are not opened, such as window.show.
    const Case cases[] = {
        {"event", "listen", "settings", CallerOrigin::own, true},
        {"event", "unlisten", "indicator", CallerOrigin::own, true},
        {"event", "listen", "other", CallerOrigin::own, false},
        {"event", "listen", "settings", CallerOrigin::remote, false},
        {"global-shortcut", "register", "settings", CallerOrigin::own, false},
        {"clipboard-manager", "read_text", "settings", CallerOrigin::own, false},
        {"clipboard-manager", "write_text", "indicator", CallerOrigin::own, false},
        {"window", "show", "settings", CallerOrigin::own, false},
        {"window", "close", "indicator", CallerOrigin::own, false},
        {"window", "scale_factor", "indicator", CallerOrigin::own, true},
        {"opener", "open_path", "settings", CallerOrigin::own, false},
        {"opener", "open_url", "settings", CallerOrigin::own, true},
        {"autostart", "enable", "indicator", CallerOrigin::own, true},
    };
    for (const Case& c : cases) {
        Status s = check_builtin_command(t, c.module, c.command, c.window, "", c.origin);
        EXPECT_EQ(s.ok(), c.allowed) << c.module << "|" << c.command << " on " << c.window;
        if (!s.ok()) {
            // A refusal names the command as module.command.
            EXPECT_NE(s.error().find(std::string(c.module) + "." + c.command), std::string::npos);
        }
    }
    // A command counts as built in by its definition alone: window.show is refused above yet still
    // known here.
    EXPECT_TRUE(is_builtin_command(t, "window", "show"));
    EXPECT_FALSE(is_builtin_command(t, "window", "explode"));
}

TEST(Permissions, OpenerUrlScope) {
    const CommandPermissionTable t = build_permission_table();
    for (const char* url : {"https://example.com/a", "http://x", "mailto:a@b.c", "tel:+123"})
        EXPECT_TRUE(opener_admits_url(t, url)) << url;
    // The scheme is matched case-sensitively, so HTTPS is refused; an empty URL and file,
    // javascript and ftp URLs are refused too.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x", ""})
        EXPECT_FALSE(opener_admits_url(t, url)) << url;
}

}  // namespace
}  // namespace pindle
