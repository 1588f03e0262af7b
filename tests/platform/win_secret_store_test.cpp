// The credential commands against the real Credential Manager API (under wine in our runs).

#include "platform/windows/win_secret_store.h"

#include <string>
#include <vector>

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include "core/app/secrets.h"

namespace pindle {
namespace {

// Tests the Windows secret store against the real Credential Manager. Keys are set, cleared and
// read through the store's commands, and the resulting credentials are inspected with CredReadW.
// Credentials written directly with CredWriteW stand in for other programs' entries, so their
// blobs can be checked as the store decodes them. The fixture clears both keys before and after
// every test, because the credentials outlive the process.
const std::string kAsr = "asr_api_key";
const std::string kPolish = "polish_api_key";
const wchar_t* kAsrTarget = L"asr_api_key.roduzi.nortavi.pindlevoice";

// Splits each UTF-16 code unit low byte first, e.g. 0x1234 gives 0x34 then 0x12; a character
// outside the BMP is already two units in the u16string.
std::vector<BYTE> utf16le(const std::u16string& units) {
    std::vector<BYTE> bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<BYTE>(u & 0xFF));
        bytes.push_back(static_cast<BYTE>(u >> 8));
    }
    return bytes;
}

// Writes a credential for the key's target with raw blob bytes, as another program could.
void write_raw(const std::vector<BYTE>& blob) {
    // CREDENTIALW takes non-const pointers, so the const blob and the literals are copied into
    // mutable storage first; an empty blob is passed as nullptr with size 0.
    std::vector<BYTE> copy = blob;
    std::wstring target = kAsrTarget;
    std::wstring user = L"asr_api_key";
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = target.data();
    c.UserName = user.data();
    c.CredentialBlobSize = static_cast<DWORD>(copy.size());
    c.CredentialBlob = copy.empty() ? nullptr : copy.data();
    // This is deliberately not the CRED_PERSIST_ENTERPRISE the store writes, so reading must not
    // depend on how the entry was persisted.
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&c, 0)) << GetLastError();
}

std::string status_json(SecretStore& store, const std::string& name) {
    auto status = get_secret_status(store, name);
    // Folds a failed status into "error: " plus its message, so one string comparison covers both
    // outcomes.
    return status ? serialize_secret_status(status.value()) : "error: " + status.error();
}

class WinSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing an absent key succeeds (see the double clear below), so this works on a machine
        // without these entries.
        ASSERT_TRUE(clear_secret(*store, kAsr));
        ASSERT_TRUE(clear_secret(*store, kPolish));
    }
    void TearDown() override { SetUp(); }

    std::unique_ptr<SecretStore> store = make_win_secret_store();
};

TEST_F(WinSecretStoreTest, CredentialFieldsAndExactRoundTrip) {
    // Covers exact whitespace and line breaks, characters needing surrogate pairs, and 1280
    // characters, the longest accepted (1281 is refused in the last test).
    const std::pair<std::string, std::u16string> keys[] = {
        {"sk-plain-0123456789", u"sk-plain-0123456789"},
        {"  blanks  \nline\r\n\t", u"  blanks  \nline\r\n\t"},
        {"\U0001F600 \u8bed\u97f3 \U0010FFFF", u"\U0001F600 \u8bed\u97f3 \U0010FFFF"},
        {std::string(1280, 'k'), std::u16string(1280, u'k')},
    };
    for (const auto& [key, units] : keys) {
        ASSERT_TRUE(set_secret(*store, kAsr, key)) << key;
        PCREDENTIALW c = nullptr;
        ASSERT_TRUE(CredReadW(kAsrTarget, CRED_TYPE_GENERIC, 0, &c)) << GetLastError();
        EXPECT_EQ(c->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
        EXPECT_EQ(std::wstring(c->TargetName), std::wstring(kAsrTarget));
        ASSERT_TRUE(c->UserName);
        EXPECT_EQ(std::wstring(c->UserName), L"asr_api_key");
        EXPECT_EQ(c->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
        EXPECT_EQ(c->Flags, 0u);
        EXPECT_EQ(c->AttributeCount, 0u);
        EXPECT_TRUE(!c->TargetAlias || !*c->TargetAlias);
        // Two bytes per unit and no terminator: the emoji line is 8 units (two pairs, two CJK, two
        // spaces), so 16 bytes; 1280 'k' give 2560.
        EXPECT_EQ(c->CredentialBlobSize, units.size() * 2) << "no terminator";
        EXPECT_EQ(std::vector<BYTE>(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize),
                  utf16le(units));
        CredFree(c);

        auto entry = open_secret_entry(*store, kAsr);
        ASSERT_TRUE(entry);
        auto read = entry.value()->read();
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read.value(), key);
        EXPECT_EQ(status_json(*store, kAsr), serialize_secret_status({true, mask_secret(key)}));
    }
    PCREDENTIALW none = nullptr;
    // Saving one key must not create an entry for the other name.
    EXPECT_FALSE(CredReadW(L"polish_api_key.roduzi.nortavi.pindlevoice", CRED_TYPE_GENERIC, 0, &none));
}

TEST_F(WinSecretStoreTest, MissingEntryAndClearingTwice) {
    EXPECT_EQ(status_json(*store, kPolish), R"({"exists":false,"masked":""})");
    ASSERT_TRUE(set_secret(*store, kPolish, "polish-key-value"));
    // The mask keeps the first and last four characters: "polish-key-value" gives "poli...alue".
    EXPECT_EQ(status_json(*store, kPolish), R"({"exists":true,"masked":"poli...alue"})");
    EXPECT_TRUE(clear_secret(*store, kPolish));
    EXPECT_TRUE(clear_secret(*store, kPolish));
    // Setting an empty value reports the same as a cleared key.
    EXPECT_TRUE(set_secret(*store, kPolish, ""));
    EXPECT_EQ(status_json(*store, kPolish), R"({"exists":false,"masked":""})");
}

TEST_F(WinSecretStoreTest, BlobsOfOtherPrograms) {
    struct Case {
        std::vector<BYTE> blob;
        std::string status;
    };
    const std::string undecodable =
        "error: failed to read secret status: the stored key is not valid UTF-16 text";
    // An empty blob from another program still counts as existing, unlike an empty value set
    // through the store; odd byte counts and unpaired surrogates cannot decode.
    const Case cases[] = {
        {{}, R"({"exists":true,"masked":""})"},
        {{'a', 0, 'b'}, undecodable},                  // odd length
        {utf16le(u"ab\xd800" u"cd"), undecodable},      // unpaired high surrogate
        {utf16le(u"\xdc00" u"abcdefghij"), undecodable},  // stray low surrogate
        {utf16le(u"abcdefghij"), R"({"exists":true,"masked":"abcd...ghij"})"},
    };
    for (const Case& c : cases) {
        write_raw(c.blob);
        EXPECT_EQ(status_json(*store, kAsr), c.status) << c.blob.size();
        // Clearing must succeed even when the stored blob could not be decoded.
        EXPECT_TRUE(clear_secret(*store, kAsr));
        EXPECT_EQ(status_json(*store, kAsr), R"({"exists":false,"masked":""})");
    }
}

TEST_F(WinSecretStoreTest, TooLongKeyLeavesTheEarlierOne) {
    ASSERT_TRUE(set_secret(*store, kAsr, "earlier-key"));
    Status s = set_secret(*store, kAsr, std::string(1281, 'k'));
    // rfind from position 0 returning 0 checks only the prefix of the error.
    EXPECT_EQ(s.error().rfind("failed to save secret: ", 0), 0u);
    EXPECT_EQ(status_json(*store, kAsr), R"({"exists":true,"masked":"earl...-key"})");
}

}  // namespace
}  // namespace pindle
