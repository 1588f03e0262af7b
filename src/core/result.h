#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pindle {

// The failure side of a Result: the text a caller shows or passes on.
struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

// A value or an error text; the system's operations report every failure this way.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_); }
    const T& value() const& { return std::get<0>(m_); }
    T&& value() && { return std::get<0>(std::move(m_)); }
    const std::string& error() const { return std::get<1>(m_).text; }

private:
    std::variant<T, Error> m_;
};

struct Ok {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result(Ok) {}
    Result(Error error) : m_failed(true), m_error(std::move(error.text)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

private:
    bool m_failed = false;
    std::string m_error;
};

using Status = Result<void>;

}  // namespace pindle
