// Reads the resources of the built executable back through the Windows resource functions,
// as the file manager and installers do, and checks them byte by byte.
#define UNICODE  // the RT_ names as wide resource names
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pindle {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// LANGID 1033 is English (United States); every lookup asks for it and the inventory expects no
// other language.
constexpr WORD kEnglishUs = 1033;

// A file that cannot be opened gives an empty vector, which the size checks then catch.
Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

uint32_t le(const Bytes& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d.at(at + static_cast<size_t>(i));
    return v;
}

class ExecutableResources : public ::testing::Test {
protected:
    // Loaded as data and image resource only, so none of its code runs; a failure leaves module_
    // null, and SetUp reports it for each test.
    static void SetUpTestSuite() {
        module_ = LoadLibraryExA(PINDLE_WINDOWS_EXE, nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << PINDLE_WINDOWS_EXE; }

    // Matches type, id and language exactly; an absent resource gives an empty vector, so callers
    // check the size before reading.
    static Bytes resource(LPCWSTR type, WORD id) {
        HRSRC found = FindResourceExW(module_, type, MAKEINTRESOURCEW(id), kEnglishUs);
        if (found == nullptr) return {};
        const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
        return Bytes(data, data + SizeofResource(module_, found));
    }

    static HMODULE module_;
};
HMODULE ExecutableResources::module_ = nullptr;

// (type, id) -> languages; a name given as text is recorded as id -1.
using Inventory = std::map<std::pair<int, int>, std::vector<WORD>>;

// Integer types and ids are kept as numbers, and a name given as text becomes -1; TRUE keeps the
// enumeration going.
BOOL CALLBACK on_language(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR out) {
    const int t = IS_INTRESOURCE(type) ? static_cast<int>(reinterpret_cast<uintptr_t>(type)) : -1;
    const int n = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : -1;
    (*reinterpret_cast<Inventory*>(out))[{t, n}].push_back(language);
    return TRUE;
}
// Nested walk from types to names to languages; a FALSE from any level stops the whole
// enumeration.
BOOL CALLBACK on_name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR out) {
    return EnumResourceLanguagesW(module, type, name, on_language, out);
}
BOOL CALLBACK on_type(HMODULE module, LPWSTR type, LONG_PTR out) {
    return EnumResourceNamesW(module, type, on_name, out);
}

// Comparing the whole map shows that no other type, id or language is present.
TEST_F(ExecutableResources, AreTheVersionIconsAndManifestOnlyAllInEnglishUs) {
    Inventory inventory;
    ASSERT_TRUE(EnumResourceTypesW(module_, on_type, reinterpret_cast<LONG_PTR>(&inventory)));
    const std::vector<WORD> us{kEnglishUs};
    // RT_ constants are integer ids cast to pointers; this recovers the integer.
    const auto type = [](LPCWSTR t) { return static_cast<int>(reinterpret_cast<uintptr_t>(t)); };
    EXPECT_EQ(inventory, (Inventory{
                             {{type(RT_ICON), 1}, us},
                             {{type(RT_ICON), 2}, us},
                             {{type(RT_ICON), 3}, us},
                             {{type(RT_ICON), 4}, us},
                             {{type(RT_GROUP_ICON), 32512}, us},
                             {{type(RT_VERSION), 1}, us},
                             {{type(RT_MANIFEST), 1}, us},
                         }));
}

// One node of a version block: key, value (text values as UTF-16 without terminator) and
// children, each node aligned to 4 bytes.
struct VersionNode {
    std::wstring key;
    bool text = false;
    Bytes value;
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of 4: 6 becomes 8 and 8 stays 8.
size_t align4(size_t at) { return (at + 3) & ~size_t{3}; }

// Each node starts with its total length, value length and type, then a UTF-16 key with a
// terminator at offset 6; the value follows at the next 4-byte boundary and the children fill the
// rest of the length.
VersionNode read_node(const Bytes& d, size_t at) {
    VersionNode node;
    const size_t end = at + le(d, at, 2);
    size_t value_size = le(d, at + 2, 2);
    node.text = le(d, at + 4, 2) == 1;
    size_t p = at + 6;
    // Reads key units until the zero terminator.
    for (; le(d, p, 2) != 0; p += 2) node.key += static_cast<wchar_t>(le(d, p, 2));
    p = align4(p + 2);
    if (node.text) {
        value_size *= 2;  // counted in characters, terminator included
        size_t chars = 0;
        while (chars * 2 < value_size && le(d, p + chars * 2, 2) != 0) ++chars;
        // A text value stops at its first zero unit or at the counted size, whichever comes first.
        node.value.assign(d.begin() + static_cast<long>(p), d.begin() + static_cast<long>(p + chars * 2));
    } else {
        node.value.assign(d.begin() + static_cast<long>(p), d.begin() + static_cast<long>(p + value_size));
    }
    // Each child starts 4-aligned and the next one follows its own length, rounded up again.
    for (p = align4(p + value_size); p < end; p = align4(p + le(d, p, 2))) {
        node.children.push_back(read_node(d, p));
    }
    return node;
}

// Pairs bytes low first into wide characters; an odd last byte is ignored.
std::wstring text_of(const VersionNode& node) {
    std::wstring s;
    for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
        s += static_cast<wchar_t>(node.value[i] | node.value[i + 1] << 8);
    }
    return s;
}

TEST_F(ExecutableResources, VersionBlockHoldsTheFixedVersionsAndExactlyFiveStrings) {
    const Bytes block = resource(RT_VERSION, 1);
    ASSERT_FALSE(block.empty());
    const VersionNode root = read_node(block, 0);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");

    // An exact size here keeps the memcpy below within the value.
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00000001u);  // 0.1
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00000001u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000000u);
    // A flags mask of 0x3f with no flags set means none of the debug, prerelease, patched or
    // special-build marks.
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    // 0x40004 is VOS_NT_WINDOWS32, and file type 1 is VFT_APP, an application.
    EXPECT_EQ(fixed.dwFileOS, 0x40004u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    const VersionNode& vars = root.children[1];
    EXPECT_EQ(strings.key, L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    // Language 0000 and code page 0x04b0, which is 1200, Unicode.
    EXPECT_EQ(strings.children[0].key, L"000004b0");
    std::map<std::wstring, std::wstring> values;
    for (const VersionNode& s : strings.children[0].children) {
        EXPECT_TRUE(s.text) << "binary value for a string";
        values[s.key] = text_of(s);
    }
    EXPECT_EQ(values, (std::map<std::wstring, std::wstring>{
                          {L"CompanyName", L"Nortavi"},
                          {L"FileDescription", L"Pindle Voice"},
                          {L"FileVersion", L"0.1.0"},
                          {L"ProductName", L"Pindle Voice"},
                          {L"ProductVersion", L"0.1.0"},
                      }));
    // The map would merge a repeated key, so the raw count catches duplicates.
    EXPECT_EQ(strings.children[0].children.size(), 5u);

    EXPECT_EQ(vars.key, L"VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, L"Translation");
    EXPECT_THAT(vars.children[0].value, ElementsAre(0x00, 0x00, 0xb0, 0x04));  // 0x0000, 1200
}

TEST_F(ExecutableResources, IconGroupHoldsTheFourImagesOfTheIconFileInOrder) {
    const Bytes group = resource(RT_GROUP_ICON, 32512);
    const Bytes ico = read_file(PINDLE_ICON_ICO);
    ASSERT_GE(group.size(), 6u);
    ASSERT_GE(ico.size(), 6u);
    // Group header: reserved 0, type 1 for icons, and four entries.
    EXPECT_EQ(le(group, 0, 2), 0u);
    EXPECT_EQ(le(group, 2, 2), 1u);
    ASSERT_EQ(le(group, 4, 2), 4u);

    struct Image {
        uint32_t pixels;
        uint32_t bytes;  // 0: a PNG, as long as the icon file's
    };
    const Image images[] = {{16, 1128}, {32, 4264}, {128, 67624}, {256, 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // Group entries are 14 bytes after the 6-byte header, while the icon file's entries are 16
        // because they hold a 4-byte offset where the group holds a 2-byte id.
        const size_t entry = 6 + 14 * i;
        const uint32_t size = images[i].pixels;
        // Width and height are single bytes, and 256 is stored as 0, hence the remainder.
        EXPECT_EQ(group.at(entry), size % 256);
        EXPECT_EQ(group.at(entry + 1), size % 256);
        EXPECT_EQ(le(group, entry + 6, 2), 32u);  // bits per pixel
        const WORD id = static_cast<WORD>(le(group, entry + 12, 2));
        EXPECT_EQ(id, i + 1);

        const Bytes image = resource(RT_ICON, id);
        EXPECT_EQ(le(group, entry + 8, 4), image.size());
        const size_t ico_entry = 6 + 16 * i;
        // The icon file entry holds the image size at +8 and its offset at +12; the resource must
        // equal that span byte for byte.
        const size_t offset = le(ico, ico_entry + 12, 4);
        const Bytes from_file(ico.begin() + static_cast<long>(offset),
                              ico.begin() + static_cast<long>(offset + le(ico, ico_entry + 8, 4)));
        EXPECT_EQ(image, from_file);
        ASSERT_GE(image.size(), 40u);
        if (images[i].bytes != 0) {
            // Header, 32-bit pixels and a 1-bit mask of 4-byte rows: 16 pixels give 40 + 1024 + 64
            // = 1128, and 32 give 40 + 4096 + 128 = 4264.
            EXPECT_EQ(image.size(), images[i].bytes);
            EXPECT_EQ(le(image, 0, 4), 40u);  // BITMAPINFOHEADER
            EXPECT_EQ(le(image, 4, 4), size);
            EXPECT_EQ(le(image, 8, 4), 2 * size);  // colour rows and AND mask
            EXPECT_EQ(le(image, 14, 2), 32u);
        } else {
            EXPECT_THAT(Bytes(image.begin(), image.begin() + 8),
                        ElementsAre(0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'));
            EXPECT_EQ(Bytes(image.begin() + 12, image.begin() + 16), Bytes({'I', 'H', 'D', 'R'}));
            // PNG stores width and height big-endian, so the little-endian read is byte-swapped
            // back.
            EXPECT_EQ(_byteswap_ulong(le(image, 16, 4)), size);
            EXPECT_EQ(_byteswap_ulong(le(image, 20, 4)), size);
            EXPECT_EQ(image.at(24), 8);  // bits per channel
            EXPECT_EQ(image.at(25), 6);  // RGBA
        }
    }
}

TEST_F(ExecutableResources, ManifestAsksForCommonControls6AndNothingElse) {
    const Bytes manifest = resource(RT_MANIFEST, 1);
    // The embedded manifest must equal the source file exactly, 334 bytes.
    EXPECT_EQ(manifest.size(), 334u);
    EXPECT_EQ(manifest, read_file(PINDLE_MANIFEST));
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_THAT(text, HasSubstr("manifestVersion=\"1.0\""));
    for (const char* attribute :
         {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
          "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
        EXPECT_THAT(text, HasSubstr(attribute));
    }
    const auto count = [&text](const std::string& what) {
        size_t n = 0;
        // The search resumes one byte past each hit, so overlapping matches are counted too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<dependency>"), 1u);
    EXPECT_EQ(count("<assemblyIdentity"), 1u);
    // None of these sections may appear, so the manifest asks for no elevation level, DPI setting
    // or OS compatibility.
    for (const char* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "<application",
                               "compatibility", "supportedOS"}) {
        EXPECT_THAT(text, Not(HasSubstr(absent)));
    }
}

TEST(WindowsExecutable, IsAWindowedX8664Program) {
    const Bytes file = read_file(PINDLE_WINDOWS_EXE);
    ASSERT_GE(file.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, file.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    // The file must reach past the 64-bit NT headers at e_lfanew before they are copied out.
    ASSERT_GE(file.size(), static_cast<size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64));
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, file.data() + dos.e_lfanew, sizeof nt);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace pindle
