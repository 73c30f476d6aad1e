// Command-line reading shared by the helper programs (make-bbs, telnet-bbs).
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole text as a number from low to high (base 10, or 0 for C-style prefixes such as
// 0x200); anything else is a UsageError naming the option.
inline long OptionNumber(const std::string& text, long low, long high, const std::string& option,
                         int base = 10) {
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used, base);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || value < low || value > high) {
    throw UsageError(option + ": " + text + " is not a number from " + std::to_string(low) +
                     " to " + std::to_string(high));
  }
  return value;
}
