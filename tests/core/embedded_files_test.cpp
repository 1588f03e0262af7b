/*
 * Checks how a request path maps onto the embedded page files. resolve_page_path drops any query
 * or fragment and percent-decodes the rest. It can match the path as given, with .html appended,
 * or, after a trailing slash, with index.html. Anything else is served /index.html, with a content
 * type taken from the served name. find_embedded_file looks up one exact path in a table of
 * entries that carry path hashes.
 */
#include "core/config/embedded_files.h"

#include <map>

#include <gtest/gtest.h>

namespace pindle {
namespace {

// A small table of plain files standing in for the build output.
const std::map<std::string, std::string, std::less<>> kFiles{
    {"/index.html", "<page>"},
    {"/assets/index-abc.js", "script"},
    {"/assets/index-abc.css", "style"},
    {"/docs.html", "docs"},
    {"/guide/index.html", "guide"},
    {"/é.svg", "accent"},
};

// Looks a path up exactly and gives nullopt when it is absent, so the fallbacks in
// resolve_page_path are exercised.
std::optional<std::string> get(std::string_view path) {
    auto it = kFiles.find(path);
    if (it == kFiles.end()) return std::nullopt;
    return it->second;
}

TEST(ResolvePagePath, FallbacksQueriesAndDecoding) {
    struct Case {
        const char* request;
        const char* served;
        const char* type;
    };
    // Lookups are case-sensitive, so /ASSETS/index-abc.js falls back to the page, as does /assets/
    // with no index file under it.
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/index.html?window=indicator", "/index.html", "text/html"},
        {"/index.html#top", "/index.html", "text/html"},
        {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css?v=1", "/assets/index-abc.css", "text/css"},
        {"/assets/", "/index.html", "text/html"},
        {"/nothing/here", "/index.html", "text/html"},
        {"/docs", "/docs.html", "text/html"},
        {"/guide/", "/guide/index.html", "text/html"},
        {"/%C3%A9.svg", "/é.svg", "image/svg+xml"},
        {"/%FF.svg", "/index.html", "text/html"},  // not UTF-8: replaced, so no match
        {"/ASSETS/index-abc.js", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        auto r = resolve_page_path(get, c.request);
        ASSERT_TRUE(r) << c.request;
        EXPECT_EQ(r.value().path, c.served) << c.request;
        EXPECT_EQ(r.value().bytes, kFiles.at(c.served));
        EXPECT_EQ(r.value().content_type, c.type);
    }
    // When even /index.html is missing there is nothing to serve, and the result is false.
    auto none = resolve_page_path([](std::string_view) { return std::optional<std::string>{}; }, "/x");
    EXPECT_FALSE(none);
}

TEST(PercentDecoding, ReplacesWhatIsNotUtf8) {
    // A malformed escape such as %zz, or a cut one such as the trailing %4, stays as text.
    EXPECT_EQ(percent_decode_utf8("a%20b%2Fc%zz%4"), "a b/c%zz%4");
    EXPECT_EQ(percent_decode_utf8("%E2%82b"), "\xEF\xBF\xBD" "b");  // cut sequence
    EXPECT_EQ(percent_decode_utf8("%F0%9F%98%80"), "\xF0\x9F\x98\x80");
}

TEST(EmbeddedTable, ExactLookupByHash) {
    static const uint8_t bytes[] = {1};
    // Each entry carries its own path's hash. The lookup is exact, so a different case or a
    // missing leading slash finds nothing.
    static const EmbeddedFile files[] = {{"/index.html", bytes, embedded_path_hash("/index.html")}};
    const EmbeddedFileTable table{files, {}};
    EXPECT_EQ(find_embedded_file(table, "/index.html"), &files[0]);
    EXPECT_EQ(find_embedded_file(table, "/Index.html"), nullptr);
    EXPECT_EQ(find_embedded_file(table, "index.html"), nullptr);
}

}  // namespace
}  // namespace pindle
