/*
 * Builds the application context from fixed constants: a configuration with one hidden settings
 * window, build and bundle details, package information whose version is parsed at run time, the
 * permission table and the icon. A small semantic-version parser supports this and throws nothing
 * itself. The context is assembled on a thread whose stack size the caller chooses, and the caller
 * waits until that thread finishes.
 */
#include "core/config/app_context.h"

#include <pthread.h>

#include <charconv>
#include <cstring>

#include "core/config/window_icon.h"

namespace pindle {

namespace {

constexpr char PRODUCT_NAME[] = "Pindle Voice";
constexpr char VERSION[] = "0.1.0";
constexpr char IDENTIFIER[] = "roduzi.nortavi.pindlevoice";
constexpr char DEV_URL[] = "http://localhost:1420/";

WindowSettings settings_window(const std::string& title) {
    WindowSettings w;
    w.label = "settings";
    w.create = true;
    w.page = "index.html";
    w.title = title;
    w.width = 800;
    w.height = 600;
    w.visible = false;
    return w;
}

// Accepts only plain decimal digits that fit in 64 bits, with nothing after them; "0" passes but
// "01" fails, and so do "", "1a" and an overflowing run.
Result<uint64_t> parse_number(std::string_view part) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size() ||
        (part.size() > 1 && part[0] == '0'))
        return fail("invalid version number \"" + std::string(part) + "\"");
    return v;
}

}  // namespace

// The build metadata is cut at the first '+', then the pre-release at the first '-' of what is
// left: "1.2.3-rc.1+b-7" gives build "b-7", pre "rc.1" and core "1.2.3".
Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return fail("unexpected version form");
        auto n = parse_number(text.substr(0, dot));
        if (!n) return fail(n.error());
        *parts[i] = n.value();
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

AppContext build_app_context(const EmbeddedFileTable& assets) {
    AppContext ctx;
    AppConfiguration& c = ctx.config;
    c.product_name = PRODUCT_NAME;
    c.version = VERSION;
    c.identifier = IDENTIFIER;
    c.windows.push_back(settings_window(c.product_name));
    c.build.dev_url = DEV_URL;
    c.build.frontend_dist = "../dist";
    c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
    c.bundle.webview_install_mode = "downloadBootstrapper (silent)";
    // Only a pointer is kept, so the table must outlive the context.
    ctx.assets = &assets;

    ctx.package_info.name = PRODUCT_NAME;
    auto version = parse_semantic_version(VERSION);
    // With "0.1.0" this gives 0, 1 and 0 with empty pre-release and build.
    if (!version) throw ContextError("called `Result::unwrap()` on an `Err` value: " + version.error());
    ctx.package_info.version = version.value();
    ctx.package_info.authors = "you";
    ctx.package_info.description = "Standalone Windows desktop AI voice input app";
    ctx.package_info.crate_name = "pindle-voice";

    ctx.permissions = build_permission_table();
    ctx.default_window_icon = default_window_icon();
    return ctx;
}

AppContext app_context_thread_main(const EmbeddedFileTable& assets) { return build_app_context(assets); }

Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return fail(std::strerror(e));
    // A stack size the system refuses leaves the thread uncreated, and its error text is returned
    // after the attributes are freed.
    int e = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (e == 0) {
        e = pthread_create(
            &thread, &attr,
            [](void* arg) -> void* {
                (*static_cast<const std::function<void()>*>(arg))();
                return nullptr;
            },
            const_cast<std::function<void()>*>(&body));
    }
    pthread_attr_destroy(&attr);
    if (e != 0) return fail(std::strerror(e));
    // The join keeps `body` alive for as long as the thread uses it, and it makes the whole call
    // block until `body` returns.
    pthread_join(thread, nullptr);
    return Ok{};
}

}  // namespace pindle
