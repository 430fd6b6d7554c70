/*
 * Exercises Result as a value-or-error type: construction, comparison, conversion to and from
 * std::expected, the two propagation macros and the monadic operations, together with the Error it
 * carries by default. Three small helpers supply the results: parse_digit and check_even can fail
 * on their own, and sum_of_two passes their kind of failure on. The macro test counts calls
 * through a shared counter, which is set back to zero before each use so that a double evaluation
 * shows up.
 */
#include "base/result/result.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace base {
namespace {

// Both returns convert implicitly: fail gives a std::unexpected that becomes the error, and the
// int becomes the value, so '7' gives 7.
Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return base::fail(base::ErrorKind::invalid, std::string("geen cijfer"));
  return c - '0';
}

Result<int> sum_of_two(char a, char b) {
  // Declares x in this scope, or leaves the function with the error of a; in that case b is not
  // parsed at all.
  TM_ASSIGN_OR_RETURN(int x, parse_digit(a));
  auto y = parse_digit(b);
  // The same step written by hand: moving y lets fail move the error out instead of copying it.
  if (!y) return fail(std::move(y));
  return x + *y;
}

Result<void> check_even(int n) {
  if (n % 2 != 0) return base::fail(base::ErrorKind::invalid, std::string("oneven"));
  // Empty braces build a Result<void> that holds success.
  return {};
}

TEST(Result, HoldsAValueOrAnErrorLikeExpected) {
  Result<int> ok = 4;
  Result<int> bad = base::fail(base::ErrorKind::invalid, std::string("fout"));
  EXPECT_TRUE(ok.has_value());
  EXPECT_TRUE(static_cast<bool>(ok));
  EXPECT_EQ(ok.value(), 4);
  EXPECT_EQ(*ok, 4);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "fout");
  EXPECT_EQ(bad.value_or(7), 7);
  // Unlike value_or just above, value() on a failure throws, with the Error inside the exception.
  EXPECT_THROW((void)bad.value(), std::bad_expected_access<base::Error>);

  // Comparisons with values, errors and other results.
  EXPECT_TRUE(ok == 4);
  // fail answers with a std::unexpected, so this picks the comparison that looks at the error and
  // needs bad to hold one.
  EXPECT_TRUE(bad == base::fail(base::ErrorKind::invalid, "fout"));
  EXPECT_TRUE(ok == Result<int>(4));
  EXPECT_FALSE(ok == bad);

  // To and from std::expected.
  std::expected<int, base::Error> plain = ok;
  Result<int> back = plain;
  EXPECT_EQ(back, 4);
  // Binds to the base class part of bad, so no conversion or copy takes place.
  const std::expected<int, base::Error>& view = bad;
  EXPECT_EQ(view.error().text(), "fout");

  Result<void> none = check_even(2);
  EXPECT_TRUE(none);
  EXPECT_EQ(check_even(3).error().text(), "oneven");
}

// A failure keeps its kind and cause through a new lead or text, and shows
// its kind in test output.
TEST(Error, KindAndCauseTravelWithTheText) {
  const base::Error e(base::ErrorKind::disk_full, "schijf vol (os error 28)", "write: ENOSPC");
  const base::Error led = e.with_lead("Opslaan mislukt: ");
  EXPECT_EQ(led.kind(), base::ErrorKind::disk_full);
  EXPECT_EQ(led.text(), "Opslaan mislukt: schijf vol (os error 28)");
  EXPECT_EQ(led.cause(), "write: ENOSPC");
  EXPECT_EQ(led.log_text(), "Opslaan mislukt: schijf vol (os error 28) (write: ENOSPC)");
  EXPECT_EQ(e.as(base::ErrorKind::busy).kind(), base::ErrorKind::busy);
  EXPECT_FALSE(led == e);
  Result<int> failed = base::fail(base::ErrorKind::offline, "geen verbinding");
  EXPECT_EQ(failed.error().kind(), base::ErrorKind::offline);
  std::ostringstream out;
  out << failed.error();
  EXPECT_EQ(out.str(), "geen verbinding [offline]");
  // Walks the kinds by index and sends each through its name and back; two kinds sharing one name
  // would fail here, since a name can lead back to only one kind.
  for (std::size_t i = 0; i < base::kErrorKindNames.size(); ++i) {
    const auto kind = static_cast<base::ErrorKind>(i);
    EXPECT_EQ(base::kind_from_name(base::kind_name(kind)), kind);
  }
  // The lookup minds case: the name is "offline", as the stream output above shows.
  EXPECT_EQ(base::kind_from_name("Offline"), std::nullopt);
}

TEST(Result, PropagationHandsTheFirstErrorOn) {
  EXPECT_EQ(sum_of_two('2', '3'), 5);
  // 'x' fails inside the macro; 'y' on the next line gets past it and fails in the handwritten
  // check, so both ways out are covered.
  EXPECT_EQ(sum_of_two('x', '3').error().text(), "geen cijfer");
  EXPECT_EQ(sum_of_two('2', 'y').error().text(), "geen cijfer");
}

// The forms the macros take: a Result<void>, a temporary or a named result,
// a move-only value, an existing variable, another value type and another
// error type than the enclosing function's value. Each evaluates its
// argument once, on success and on failure alike.
TEST(Result, MacrosEvaluateTheirArgumentOnce) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "success" : "failure");
    int calls = 0;
    auto digit = [&]() -> Result<int> {
      ++calls;
      if (ok) return 7;
      return base::fail(base::ErrorKind::busy, "bezet");
    };
    auto nothing = [&]() -> Result<void> {
      ++calls;
      if (ok) return {};
      return base::fail(base::ErrorKind::busy, "bezet");
    };
    auto owned = [&]() -> Result<std::unique_ptr<int>> {
      ++calls;
      if (ok) return std::make_unique<int>(7);
      return base::fail(base::ErrorKind::busy, "bezet");
    };
    // Its error is a std::string, which does not fit the functions below that answer with an
    // Error, so it gets a test of its own after the loop.
    auto other_error = [&]() -> Result<int, std::string> {
      ++calls;
      if (ok) return 7;
      return std::unexpected(std::string("bezet"));
    };
    // Every use answers with a std::string while the results it checks hold int, void or
    // unique_ptr: only the error has to match the enclosing function.
    const std::vector<std::function<Result<std::string>()>> uses = {
        [&]() -> Result<std::string> {
          TM_RETURN_IF_ERROR(nothing());
          return "klaar";
        },
        [&]() -> Result<std::string> {
          TM_RETURN_IF_ERROR(digit());
          return "klaar";
        },
        [&]() -> Result<std::string> {
          // The macro binds to a named result by reference and leaves it in place, so its value
          // can still be read afterwards.
          const Result<int> named = digit();
          TM_RETURN_IF_ERROR(named);
          return std::to_string(*named);
        },
        [&]() -> Result<std::string> {
          TM_ASSIGN_OR_RETURN(const int value, digit());
          return std::to_string(value);
        },
        [&]() -> Result<std::string> {
          // Compiles only because the macro dereferences the temporary as an rvalue, which moves
          // the pointer out.
          TM_ASSIGN_OR_RETURN(std::unique_ptr<int> value, owned());
          return std::to_string(*value);
        },
        [&]() -> Result<std::string> {
          int value = 0;
          // Without a type in front, the last statement of the macro is a plain assignment to the
          // existing variable.
          TM_ASSIGN_OR_RETURN(value, digit());
          return std::to_string(value);
        },
    };
    for (std::size_t i = 0; i < uses.size(); ++i) {
      SCOPED_TRACE(i);
      calls = 0;
      const Result<std::string> answer = uses[i]();
      EXPECT_EQ(calls, 1);
      if (ok) {
        EXPECT_TRUE(answer == "klaar" || answer == "7");
      } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), base::ErrorKind::busy);
      }
    }
    calls = 0;
    auto other = [&]() -> Result<void, std::string> {
      TM_ASSIGN_OR_RETURN(const int value, other_error());
      // A second use in the same scope needs a temporary with another name, which __COUNTER__
      // supplies. On success both calls run and 7 + 7 is 14; on failure the first one returns, so
      // calls stays at 1.
      TM_ASSIGN_OR_RETURN(const int twice, other_error());
      if (value + twice != 14) return std::unexpected(std::string("fout"));
      return {};
    }();
    EXPECT_EQ(calls, ok ? 2 : 1);
    // A successful result has no error to read, so error() is reached only on failure.
    EXPECT_EQ(other ? std::string() : other.error(), ok ? "" : "bezet");
  }
}

TEST(Result, MonadicOperationsAnswerWithResults) {
  Result<int> ok = 3;
  Result<int> bad = base::fail(base::ErrorKind::invalid, std::string("fout"));

  Result<std::string> text = ok.transform([](int n) { return std::to_string(n); });
  EXPECT_EQ(text, "3");
  EXPECT_EQ(bad.transform([](int n) { return n + 1; }).error().text(), "fout");

  // and_then may change the value type, here from int to void, but keeps the error type; 3 is odd,
  // so the error comes from the function itself.
  EXPECT_EQ(ok.and_then([](int n) { return check_even(n); }).error().text(), "oneven");
  Result<int> doubled = ok.and_then([](int n) -> Result<int> { return n * 2; });
  EXPECT_EQ(doubled, 6);
  EXPECT_EQ(bad.and_then([](int n) -> Result<int> { return n; }).error().text(), "fout");

  Result<int> mended = bad.or_else([](const base::Error&) -> Result<int> { return 0; });
  EXPECT_EQ(mended, 0);
  // With a value present, or_else copies it into the answer and does not call the function.
  EXPECT_EQ(ok.or_else([](const base::Error&) -> Result<int> { return 0; }), 3);

  Result<int, std::size_t> sized =
      bad.transform_error([](const base::Error& e) { return e.text().size(); });
  EXPECT_EQ(sized.error(), 4u);
  // The function is not called for a value, yet its return type still sets the error type of the
  // answer.
  EXPECT_EQ(std::move(ok).transform_error([](base::Error e) { return e.text().size(); }), 3);

  // For Result<void> the function takes no arguments, and one returning void gives a Result<void>
  // again.
  Result<void> done = check_even(4).transform([] {});
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace base
