/*
 * Provides a value-or-error result. Expected keeps either a T or an E in one variant, built
 * implicitly from a value or from an Unexpected wrapping the error. The void specialisation keeps
 * only a failure flag and an error. Callers test with operator bool before value() or error(),
 * since std::get on the wrong alternative throws.
 */
#pragma once
// A small stand-in for std::expected (C++23), with the same member names so
// that it can become an alias once the compiler provides the real one.
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvel {

template <class E>
class Unexpected {
public:
    explicit Unexpected(E error) : m_error(std::move(error)) {}
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template <class T, class E>
class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    // in_place_index picks the alternative by position, which still works when T and E are the
    // same type, as in Expected<std::string, std::string>.
    template <class U = T>
        requires std::is_constructible_v<T, U&&>
    Expected(U&& value) : m_store(std::in_place_index<0>, std::forward<U>(value)) {}
    Expected(Unexpected<E> unexpected) : m_store(std::in_place_index<1>, std::move(unexpected).error()) {}

    bool has_value() const noexcept { return m_store.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return std::get<0>(m_store); }
    const T& value() const& { return std::get<0>(m_store); }
    T&& value() && { return std::get<0>(std::move(m_store)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(m_store); }
    E&& error() && { return std::get<1>(std::move(m_store)); }

    template <class U>
    T value_or(U&& fallback) const& {
        // On failure the fallback is converted to T; on success value() is copied.
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    template <class U>
        requires(!std::is_same_v<U, Expected>)
    friend bool operator==(const Expected& x, const U& value) {
        // Comparing with a plain value is false whenever an error is held, so the wrong
        // alternative is never read.
        return x.has_value() && x.value() == value;
    }
    friend bool operator==(const Expected& x, const Unexpected<E>& error) {
        return !x.has_value() && x.error() == error.error();
    }

private:
    std::variant<T, E> m_store;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    Expected(Unexpected<E> unexpected) : m_error(std::move(unexpected).error()), m_failed(true) {}

    bool has_value() const noexcept { return !m_failed; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const {}
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    // E is default-constructed on success, so error() on a successful result gives an empty E
    // rather than throwing.
    E m_error{};
    bool m_failed = false;
};

}  // namespace quorvel
