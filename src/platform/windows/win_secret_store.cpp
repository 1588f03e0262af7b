#include "platform/windows/win_secret_store.h"

#include <string>
#include <vector>

#include <windows.h>
#include <wincred.h>

#include "core/utf_text.h"

namespace pindle {

namespace {

std::wstring to_wide(std::string_view text) {
    std::u16string utf16 = utf8_to_utf16(text).value_or(u"");
    std::wstring wide(utf16.begin(), utf16.end());
    wipe(utf16);
    return wide;
}

// The system's text for an error code, with the code itself.
std::string describe(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        std::u16string wide(buffer, buffer + length);
        text = utf16_to_utf8(wide).value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
    }
    if (buffer) LocalFree(buffer);
    const std::string number = "(os error " + std::to_string(code) + ")";
    return text.empty() ? number : text + " " + number;
}

void wipe_bytes(std::vector<BYTE>& bytes) {
    SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

class WinSecretEntry final : public SecretEntry {
public:
    WinSecretEntry(std::wstring target, std::wstring user)
        : m_target(std::move(target)), m_user(std::move(user)) {}

    Result<std::optional<std::string>> read() override {
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(m_target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
            return fail(describe(code));
        }
        const DWORD size = credential->CredentialBlobSize;
        BYTE* blob = credential->CredentialBlob;
        std::optional<std::string> text;
        if (size % 2 == 0) {
            std::u16string units(size / 2, u'\0');
            for (DWORD i = 0; i < size / 2; ++i) {
                units[i] = static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
            }
            text = utf16_to_utf8(units);
            wipe(units);
        }
        if (blob) SecureZeroMemory(blob, size);
        CredFree(credential);
        if (!text) return fail("the stored key is not valid UTF-16 text");
        return text;
    }

    Status write(std::string_view text) override {
        std::optional<std::u16string> units = utf8_to_utf16(text);
        if (!units) return fail("the key is not valid UTF-8 text");
        std::vector<BYTE> blob;
        blob.reserve(units->size() * 2);
        for (char16_t unit : *units) {
            blob.push_back(static_cast<BYTE>(unit & 0xFF));
            blob.push_back(static_cast<BYTE>(unit >> 8));
        }
        wipe(*units);

        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = m_target.data();
        credential.UserName = m_user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        const BOOL written = CredWriteW(&credential, 0);
        const DWORD code = written ? ERROR_SUCCESS : GetLastError();
        wipe_bytes(blob);
        if (!written) return fail(describe(code));
        return Ok{};
    }

    Result<Deletion> remove() override {
        if (CredDeleteW(m_target.c_str(), CRED_TYPE_GENERIC, 0)) return Deletion::deleted;
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return Deletion::missing;
        return fail(describe(code));
    }

private:
    std::wstring m_target;
    std::wstring m_user;
};

class WinSecretStore final : public SecretStore {
public:
    Result<std::unique_ptr<SecretEntry>> open(std::string_view service,
                                              std::string_view account) override {
        const std::string target = std::string(account) + "." + std::string(service);
        return std::unique_ptr<SecretEntry>(new WinSecretEntry(to_wide(target), to_wide(account)));
    }
};

}  // namespace

std::unique_ptr<SecretStore> make_win_secret_store() { return std::make_unique<WinSecretStore>(); }

}  // namespace pindle
