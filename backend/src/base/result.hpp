// Expected failures travel as values: a Result holds either the value or the one
// English text that reaches the page. Exceptions never cross a command boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace brackwin {

struct Error {
    std::string message;
};

inline Error error(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error err) : data_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    const std::string& error() const { return std::get<1>(data_).message; }
    Error take_error() && { return std::get<1>(std::move(data_)); }

private:
    std::variant<T, Error> data_;
};

// Result<void>: success or a message.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : failed_(true), message_(std::move(err.message)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return message_; }
    Error take_error() && { return Error{std::move(message_)}; }

private:
    bool failed_ = false;
    std::string message_;
};

using Status = Result<void>;

}  // namespace brackwin

// Error propagation (Ladybird's TRY habit), for functions that return a Result
// or a Status. TRY passes a failure up and drops the value; TRY_SET declares
// `var` holding the value. Variadic so that a lambda argument's commas pass.
#define TRY(...)                                                         \
    do {                                                                 \
        auto&& try_result_ = (__VA_ARGS__);                              \
        if (!try_result_.ok()) return std::move(try_result_).take_error(); \
    } while (0)
#define TRY_SET(var, ...)                                                 \
    auto&& var##_try_result_ = (__VA_ARGS__);                             \
    if (!var##_try_result_.ok()) return std::move(var##_try_result_).take_error(); \
    auto var = std::move(var##_try_result_).value()
