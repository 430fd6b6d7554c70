#pragma once

// The project's result type: a value or an error, like std::expected, but a
// result that nobody looks at does not compile (-Werror turns the nodiscard
// warning into an error). A caller that means to drop one says so with
// (void) and a short reason.

#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result/error.h"

namespace base {

template <class T, class E = Error>
class [[nodiscard]] Result : public std::expected<T, E> {
  using Base = std::expected<T, E>;

 public:
  using value_type = T;
  using error_type = E;

  using Base::Base;
  using Base::operator=;

  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}

  // Comparisons as std::expected's; spelled here so that a Result is an exact
  // match and never ambiguous with std::expected's own (a base class).
  template <class G>
  friend constexpr bool operator==(const Result& x, const std::unexpected<G>& e) {
    return !x.has_value() && static_cast<bool>(x.error() == e.error());
  }
  template <class U, class G>
  friend constexpr bool operator==(const Result& x, const Result<U, G>& y) {
    return static_cast<const Base&>(x) == static_cast<const std::expected<U, G>&>(y);
  }
  template <class U, class G>
  friend constexpr bool operator==(const Result& x, const std::expected<U, G>& y) {
    return static_cast<const Base&>(x) == y;
  }
  template <class U>
  requires(!std::is_void_v<T> && !requires { typename U::error_type; }) friend constexpr bool
  operator==(const Result& x, const U& v) {
    return x.has_value() && static_cast<bool>(*x == v);
  }

  const Base& expected() const& { return *this; }
  Base&& expected() && { return std::move(*this); }

  // The monadic operations of std::expected, answering with a Result. and_then
  // and or_else take a function that answers with a Result (or std::expected)
  // of the same error or value type.
  template <class F>
  auto and_then(F&& f) & {
    return and_then_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto and_then(F&& f) const& {
    return and_then_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto and_then(F&& f) && {
    return and_then_impl(std::move(*this), std::forward<F>(f));
  }
  template <class F>
  auto or_else(F&& f) & {
    return or_else_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto or_else(F&& f) const& {
    return or_else_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto or_else(F&& f) && {
    return or_else_impl(std::move(*this), std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) & {
    return transform_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) const& {
    return transform_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) && {
    return transform_impl(std::move(*this), std::forward<F>(f));
  }
  template <class F>
  auto transform_error(F&& f) & {
    return transform_error_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform_error(F&& f) const& {
    return transform_error_impl(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform_error(F&& f) && {
    return transform_error_impl(std::move(*this), std::forward<F>(f));
  }

 private:
  template <class Self, class F>
  static auto and_then_impl(Self&& self, F&& f) {
    using R =
        std::remove_cvref_t<decltype(call_value(std::forward<F>(f), std::forward<Self>(self)))>;
    using Out = Result<typename R::value_type, E>;
    if (!self.has_value()) return Out(std::unexpect, std::forward<Self>(self).error());
    return Out(call_value(std::forward<F>(f), std::forward<Self>(self)));
  }
  template <class Self, class F>
  static auto or_else_impl(Self&& self, F&& f) {
    using R = std::remove_cvref_t<decltype(std::forward<F>(f)(std::forward<Self>(self).error()))>;
    using Out = Result<T, typename R::error_type>;
    if (self.has_value()) {
      if constexpr (std::is_void_v<T>)
        return Out();
      else
        return Out(std::in_place, *std::forward<Self>(self));
    }
    return Out(std::forward<F>(f)(std::forward<Self>(self).error()));
  }
  template <class Self, class F>
  static auto transform_impl(Self&& self, F&& f) {
    using U = std::remove_cv_t<decltype(call_value(std::forward<F>(f), std::forward<Self>(self)))>;
    using Out = Result<U, E>;
    if (!self.has_value()) return Out(std::unexpect, std::forward<Self>(self).error());
    if constexpr (std::is_void_v<U>) {
      call_value(std::forward<F>(f), std::forward<Self>(self));
      return Out();
    } else {
      return Out(std::in_place, call_value(std::forward<F>(f), std::forward<Self>(self)));
    }
  }
  template <class Self, class F>
  static auto transform_error_impl(Self&& self, F&& f) {
    using G = std::remove_cv_t<decltype(std::forward<F>(f)(std::forward<Self>(self).error()))>;
    using Out = Result<T, G>;
    if (!self.has_value())
      return Out(std::unexpect, std::forward<F>(f)(std::forward<Self>(self).error()));
    if constexpr (std::is_void_v<T>)
      return Out();
    else
      return Out(std::in_place, *std::forward<Self>(self));
  }
  template <class F, class Self>
  static decltype(auto) call_value(F&& f, Self&& self) {
    if constexpr (std::is_void_v<T>)
      return std::forward<F>(f)();
    else
      return std::forward<F>(f)(*std::forward<Self>(self));
  }
};

// Hands a failed result's error on: `if (!reply) return base::fail(reply);`
// (std::move(reply) moves the error out instead of copying it).
template <class R>
requires requires(R&& r) { std::forward<R>(r).error(); }
auto fail(R&& result) { return std::unexpected(std::forward<R>(result).error()); }

// A failure of its own: `return base::fail(base::ErrorKind::invalid, "...");`
inline std::unexpected<Error> fail(ErrorKind kind, std::string text, std::string cause = {}) {
  return std::unexpected<Error>(std::in_place, kind, std::move(text), std::move(cause));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace base

// Returns the error of a failed result from the enclosing function, which
// answers with a Result (or std::expected) of a compatible error type. The
// argument is evaluated once; a temporary's error is moved on.
//
//   TM_RETURN_IF_ERROR(write_file_atomic(path, text));
#define TM_RETURN_IF_ERROR(...)                                               \
  do {                                                                        \
    if (auto&& tm_checked_ = (__VA_ARGS__); !tm_checked_)                     \
      return ::base::fail(static_cast<decltype(tm_checked_)&&>(tm_checked_)); \
  } while (false)

// Evaluates the result once; a failure returns its error from the enclosing
// function as TM_RETURN_IF_ERROR does, a value is assigned to `lhs` (a
// declaration such as `auto text` or an existing variable), moved out of a
// temporary:
//
//   TM_ASSIGN_OR_RETURN(auto text, read_file(path, kRecordFileLimit));
//   use(text);  // the value itself, no longer a Result
//
// It expands to several statements, so it stands in a block of its own (not
// as the bare body of an if). `lhs` holds no comma outside parentheses; a
// Result<void> has no value to assign: check it with TM_RETURN_IF_ERROR.
#define TM_ASSIGN_OR_RETURN(lhs, ...) \
  TM_ASSIGN_OR_RETURN_WITH_(TM_RESULT_JOIN_(tm_assigned_, __COUNTER__), lhs, __VA_ARGS__)

#define TM_RESULT_JOIN_(a, b) TM_RESULT_JOIN_TWO_(a, b)
#define TM_RESULT_JOIN_TWO_(a, b) a##b
#define TM_ASSIGN_OR_RETURN_WITH_(tmp, lhs, ...)                    \
  auto&& tmp = (__VA_ARGS__);                                       \
  if (!tmp) return ::base::fail(static_cast<decltype(tmp)&&>(tmp)); \
  lhs = *static_cast<decltype(tmp)&&>(tmp)
