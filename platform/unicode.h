// Inside the stand-in: conversions between the UTF-16 texts of the program's windows and
// the UTF-8 of the file system, the environment and the terminal.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

// A lone surrogate becomes U+FFFD. A null text gives an empty result.
std::string Utf8FromWide(LPCWSTR text);
std::string Utf8FromWide(std::u16string_view text);
// Malformed UTF-8 becomes U+FFFD; ok (when given) is set to false then.
std::u16string WideFromUtf8(std::string_view text, bool* ok = nullptr);
// UTF-8 to code points and back; a broken sequence costs one byte and becomes U+FFFD.
std::u32string DecodeUtf8(const std::string& utf8);
std::string EncodeUtf8(const std::u32string& text);

}  // namespace platform
