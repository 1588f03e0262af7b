/*
 * Checks the embedded asset table against the build's dist directory: each embedded path must
 * decode to exactly the bytes of the file on disk, and the two path sets must be equal. Lookups
 * need the leading slash. A second test takes the largest embedded stream, damages it in several
 * ways and puts it alone in a one-file table, where every damaged form must read as missing.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "shell/embedded_assets.h"

namespace pindle {
namespace {

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedFileReader, EveryFileOfDistDecodesToItsBytes) {
    const std::filesystem::path dist = PINDLE_DIST;
    std::set<std::string> on_disk;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        // Keys are a slash followed by the forward-slash relative path, for example
        // "/assets/app.js", which is the form embedded paths take.
        on_disk.insert("/" + entry.path().lexically_relative(dist).generic_string());
    }
    std::set<std::string> embedded;
    for (const EmbeddedFile& file : embedded_assets().files) {
        embedded.insert(std::string(file.path));
        auto bytes = get_embedded_file(embedded_assets(), file.path);
        ASSERT_TRUE(bytes) << file.path;
        // The leading slash is dropped before joining, because joining an absolute path onto dist
        // would replace dist.
        EXPECT_TRUE(*bytes == read_bytes(dist / std::string(file.path.substr(1)))) << file.path;
    }
    // Set equality catches both a disk file that was not embedded and an embedded path with no
    // file behind it.
    EXPECT_EQ(embedded, on_disk);
    EXPECT_TRUE(embedded.count("/index.html"));
    EXPECT_FALSE(get_embedded_file(embedded_assets(), "/no-such-file.js"));
    // The same name without its leading slash is not found.
    EXPECT_FALSE(get_embedded_file(embedded_assets(), "index.html"));
}

// The largest file: its plain bytes span several of the reader's output chunks.
const EmbeddedFile& largest_file() {
    // Starting from front() requires the table to hold at least one file.
    const EmbeddedFile* largest = &embedded_assets().files.front();
    for (const EmbeddedFile& file : embedded_assets().files)
        if (file.contents.size() > largest->contents.size()) largest = &file;
    return *largest;
}

TEST(EmbeddedFileReader, DamagedStreamCountsAsMissing) {
    const EmbeddedFile& source = largest_file();
    const std::vector<uint8_t> whole(source.contents.begin(), source.contents.end());
    ASSERT_GT(get_embedded_file(embedded_assets(), source.path).value().size(), 3u * 16384u);

    // Takes the first n bytes of the valid stream. For example, cut(1) leaves a stream holding
    // only its first byte.
    auto cut = [&](std::size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + n); };
    std::vector<uint8_t> trailing = whole;
    trailing.push_back(0);
    struct Case {
        const char* label;
        std::vector<uint8_t> contents;
        bool readable;
    };
    const Case cases[] = {
        {"whole stream", whole, true},
        {"empty", {}, false},
        {"first byte only", cut(1), false},
        {"cut in the middle", cut(whole.size() / 2), false},
        {"last byte missing", cut(whole.size() - 1), false},
        {"a byte after the end", trailing, false},
        {"not Brotli", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, false},
    };
    for (const Case& c : cases) {
        // Each case builds a table holding only this file, with the hash computed from the same
        // path that is looked up. The table's second member is left empty.
        const EmbeddedFile file{"/f.js", c.contents, embedded_path_hash("/f.js")};
        const EmbeddedFileTable table{std::span<const EmbeddedFile>(&file, 1), {}};
        EXPECT_EQ(get_embedded_file(table, "/f.js").has_value(), c.readable) << c.label;
    }
}

}  // namespace
}  // namespace pindle
