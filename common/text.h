#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode text helpers over UTF-8 strings. Lengths are counted in UTF-16 code units, as the
// system's limits are. White space is the Unicode White_Space property. Thread-safety: pure.

namespace common {

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The text with every ill-formed part replaced by U+FFFD, one for each maximal subpart (the
// longest prefix of a well-formed sequence, or a single byte), as the Unicode standard
// recommends and as the system decodes the bytes it is handed (process arguments, file names).
// Valid UTF-8 comes back unchanged.
std::string repairedUtf8(std::string_view text);

// Length in UTF-16 code units. REQUIRES: valid UTF-8 (invalid sequences count as one unit each).
std::size_t utf16Length(std::string_view text);

// UTF-16 units of the text and back; an ill-formed part (bytes, or a lone surrogate) becomes
// U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

// The text without White_Space characters at either end.
std::string trimmedWhiteSpace(std::string_view text);

// True when nothing is left once White_Space is trimmed from both ends.
bool isBlank(std::string_view text);

// At most maxUnits UTF-16 units of the text, cut only between user-perceived characters
// (extended grapheme clusters): keeps the first maxUnits characters, then drops characters from
// the end while the length is still above maxUnits.
std::string clipGraphemes(std::string_view text, std::size_t maxUnits);

// Number of user-perceived characters (extended grapheme clusters). REQUIRES: valid UTF-8.
std::size_t graphemeCount(std::string_view text);

}  // namespace common
