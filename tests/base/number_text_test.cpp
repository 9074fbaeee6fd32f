/*
 * Checks the conversion between doubles and decimal text in both directions. Reading must accept a
 * whole literal or give nothing, writing must give text that reads back as the same value, and
 * neither may follow the process's global locale.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace tavro {
namespace {

TEST(ReadDecimal, TakesOnlyAWholeDecimalLiteral) {
  // A leading plus is taken, but blanks, trailing characters, hex and named values are not. 1e400
  // is well formed yet too large for a double, so it gives nothing rather than infinity.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"12", 12.0},       {"-3.5", -3.5},     {"+2.50", 2.5},      {".5", 0.5},        {"5.", 5.0},
      {"1e-5", 1e-5},     {"2.5E+3", 2500.0}, {"0", 0.0},          {"", std::nullopt}, {"NA", std::nullopt},
      {"N/A", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1.5x", std::nullopt},
      {"+-1", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt}, {".", std::nullopt},
      {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1.2.3", std::nullopt},
      {"1e400", std::nullopt}, {"1,5", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(readDecimal(text), expected) << '"' << text << '"';
}

TEST(ShortestDecimal, WritesSignsAndValuesWithoutDigits) {
  const std::vector<std::pair<double, std::string>> cases = {
      {-7.25, "-7.25"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(shortestDecimal(value), text) << value;
}

TEST(ShortestDecimal, ReadsBackAsTheSameValue) {
  // Infinity and NaN can't be in this list: readDecimal refuses their text, as the table above
  // shows.
  for (const double value : {0.1, 29.97002997002997, 1e-7, 123456.789, 4.9406564584124654e-300, 1.7976931348623157e308})
    EXPECT_EQ(readDecimal(shortestDecimal(value)), value) << value;
}

// A program that sets a global locale whose decimal point is a comma must not
// change how numbers are read or written.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(NumberText, IgnoresTheGlobalLocale) {
  // The new locale takes ownership of the facet by reference count, so nothing here deletes it.
  // The call returns the previous global locale.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  const auto read = readDecimal("7.5");
  const auto written = shortestDecimal(7.5);
  // Restored before the checks, so that they and their failure messages run under the usual
  // locale.
  std::locale::global(saved);
  EXPECT_EQ(read, 7.5);
  EXPECT_EQ(written, "7.5");
}

}  // namespace
}  // namespace tavro
