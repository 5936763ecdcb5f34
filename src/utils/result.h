// A value, or the text of why there is none: what a step that can fail
// answers across modules, in place of an exception. Shaped like C++23's
// std::expected<T, std::string>, which this compiler does not have yet.
//
//     Result<FileBytes> read = read_whole_file(path);
//     if (!read) return fail("cannot read " + path.string() + ": " + read.error());
//     use(*read);
//
// Result<void> (Status) is a step that gives nothing back but may fail.
// The outcome pair (`Outcome`) stays where a message goes with success too.
#pragma once

#include <string>
#include <utility>
#include <variant>

// The failing side of a Result, made by fail("why").
struct Failure {
    std::string error;
};

inline Failure fail(std::string error) { return Failure{std::move(error)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; asking a failure for it is a fault of the caller (it throws
    // std::bad_variant_access).
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // Why there is no value; empty when there is one.
    const std::string& error() const
    {
        static const std::string none;
        return ok() ? none : std::get<1>(state_);
    }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : ok_(false), error_(std::move(failure.error)) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Why the step failed; empty when it did not.
    const std::string& error() const { return error_; }

    bool operator==(const Result&) const = default;

private:
    bool ok_ = true;
    std::string error_;
};

using Status = Result<void>;
