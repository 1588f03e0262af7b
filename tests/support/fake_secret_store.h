/*
 * Backs SecretStore with a map keyed by (service, account). Unit tests can arrange stored secrets,
 * force any operation to fail by setting failures under its name, and then check which operations
 * were asked for. open hands out Entry objects that refer back to the store. Each read, write and
 * remove passes through the store's record before it touches entries under the store's mutex.
 */
#pragma once

// An in-memory credential store for unit tests: entries by (service, account), failures set
// by operation name ("open", "read", "write", "remove"), and a log of the operations asked.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/services/secret_store.h"

namespace pindle::testing {

class FakeSecretStore : public SecretStore {
public:
    std::map<std::pair<std::string, std::string>, std::string> entries;
    std::map<std::string, std::string> failures;  // operation -> the store's description
    std::vector<std::string> calls;               // "op account"

    Result<std::unique_ptr<SecretEntry>> open(std::string_view service,
                                              std::string_view account) override {
        // A failed open is still logged but yields no entry.
        if (auto s = record("open", account); !s) return fail(s.error());
        return std::unique_ptr<SecretEntry>(
            new Entry(*this, {std::string(service), std::string(account)}));
    }

private:
    class Entry : public SecretEntry {
    public:
        // Holds a reference to the store, so the store must outlive every entry it opened.
        Entry(FakeSecretStore& store, std::pair<std::string, std::string> key)
            : m_store(store), m_key(std::move(key)) {}

        Result<std::optional<std::string>> read() override {
            if (auto s = m_store.record("read", m_key.second); !s) return fail(s.error());
            std::lock_guard lock(m_store.m_mutex);
            auto it = m_store.entries.find(m_key);
            // A missing key is reported as an empty optional, not as an error.
            if (it == m_store.entries.end()) return std::optional<std::string>{};
            return std::optional<std::string>{it->second};
        }
        Status write(std::string_view text) override {
            if (auto s = m_store.record("write", m_key.second); !s) return s;
            std::lock_guard lock(m_store.m_mutex);
            m_store.entries[m_key] = std::string(text);
            return Ok{};
        }
        Result<Deletion> remove() override {
            if (auto s = m_store.record("remove", m_key.second); !s) return fail(s.error());
            std::lock_guard lock(m_store.m_mutex);
            // erase returns the number of elements it removed, 1 or 0, and that count picks
            // deleted or missing.
            return m_store.entries.erase(m_key) ? Deletion::deleted : Deletion::missing;
        }

    private:
        FakeSecretStore& m_store;
        std::pair<std::string, std::string> m_key;
    };

    Status record(const std::string& op, std::string_view account) {
        std::lock_guard lock(m_mutex);
        // Only the account is logged, so the same account under two services logs identically, for
        // example "read user".
        calls.push_back(op + " " + std::string(account));
        if (auto it = failures.find(op); it != failures.end()) return fail(it->second);
        return Ok{};
    }

    std::mutex m_mutex;
};

}  // namespace pindle::testing
