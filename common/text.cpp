#include "common/text.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

namespace common {
namespace {

using Byte = unsigned char;

bool isContinuation(Byte b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (Unicode Table 3-7: no overlongs, no surrogates,
// nothing above U+10FFFF), or 0 when the bytes there are not one.
std::size_t sequenceLength(const Byte* p, const Byte* end) {
  const Byte lead = *p;
  if (lead < 0x80) return 1;
  const std::size_t available = static_cast<std::size_t>(end - p);
  if (lead >= 0xC2 && lead <= 0xDF) {
    return available >= 2 && isContinuation(p[1]) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (available < 3) return 0;
    const Byte low = lead == 0xE0 ? 0xA0 : 0x80;
    const Byte high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && isContinuation(p[2]) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (available < 4) return 0;
    const Byte low = lead == 0xF0 ? 0x90 : 0x80;
    const Byte high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// Bytes of the longest prefix of a well-formed sequence at p (at least 1): the "maximal subpart"
// that one U+FFFD replaces. REQUIRES: sequenceLength(p, end) == 0.
std::size_t maximalSubpart(const Byte* p, const Byte* end) {
  const Byte lead = *p;
  std::size_t needed = 0;
  Byte low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t length = 1;
  while (length < needed && p + length != end) {
    const Byte b = p[length];
    if (length == 1 ? (b < low || b > high) : !isContinuation(b)) break;
    ++length;
  }
  return length;
}

// REQUIRES: a well-formed sequence of `length` bytes at p.
UChar32 decode(const Byte* p, std::size_t length) {
  switch (length) {
    case 1:
      return p[0];
    case 2:
      return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

bool isAsciiWhiteSpace(Byte b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Bytes of the White_Space character that starts at p, or 0 when none does.
std::size_t whiteSpaceAt(const Byte* p, const Byte* end) {
  if (*p < 0x80) return isAsciiWhiteSpace(*p) ? 1 : 0;
  const std::size_t length = sequenceLength(p, end);
  return length != 0 && u_isUWhiteSpace(decode(p, length)) ? length : 0;
}

// Bytes of the White_Space character that ends just before end (not reaching below begin), or 0.
std::size_t whiteSpaceBefore(const Byte* begin, const Byte* end) {
  if (end[-1] < 0x80) return isAsciiWhiteSpace(end[-1]) ? 1 : 0;
  const Byte* start = end - 1;
  while (start > begin && end - start < 4 && isContinuation(*start)) --start;
  const std::size_t length = static_cast<std::size_t>(end - start);
  if (sequenceLength(start, end) != length) return 0;
  return u_isUWhiteSpace(decode(start, length)) ? length : 0;
}

const Byte* bytes(std::string_view text) { return reinterpret_cast<const Byte*>(text.data()); }

std::size_t leadingWhiteSpace(std::string_view text) {
  const Byte* const begin = bytes(text);
  const Byte* const end = begin + text.size();
  const Byte* p = begin;
  while (p != end) {
    const std::size_t length = whiteSpaceAt(p, end);
    if (length == 0) break;
    p += length;
  }
  return static_cast<std::size_t>(p - begin);
}

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<Byte>(c) >= 0x80) return false;
  }
  return true;
}

// The longest prefix of at most maxUnits units that ends on a code point boundary; used only if
// ICU cannot give grapheme boundaries.
std::size_t codePointPrefix(std::string_view text, std::size_t maxUnits) {
  const Byte* const begin = bytes(text);
  const Byte* const end = begin + text.size();
  const Byte* p = begin;
  std::size_t units = 0;
  while (p != end) {
    std::size_t length = sequenceLength(p, end);
    const std::size_t charUnits = length == 4 ? 2 : 1;
    if (length == 0) length = 1;
    if (units + charUnits > maxUnits) break;
    units += charUnits;
    p += length;
  }
  return static_cast<std::size_t>(p - begin);
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// The user-perceived character boundaries of a UTF-8 text, or no iterator when ICU fails.
class CharacterBreaks {
 public:
  explicit CharacterBreaks(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    utext_.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    iterator_.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_SUCCESS(status)) ubrk_setUText(iterator_.get(), utext_.get(), &status);
    if (U_FAILURE(status)) iterator_.reset();
  }
  UBreakIterator* iterator() const { return iterator_.get(); }

 private:
  std::unique_ptr<UText, UTextCloser> utext_;
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator_;
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  const Byte* p = bytes(text);
  const Byte* const end = p + text.size();
  while (p != end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const std::size_t length = sequenceLength(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::string repairedUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  const Byte* p = bytes(text);
  const Byte* const end = p + text.size();
  std::string repaired;
  repaired.reserve(text.size() + 8);
  while (p != end) {
    const std::size_t length = sequenceLength(p, end);
    if (length > 0) {
      repaired.append(reinterpret_cast<const char*>(p), length);
      p += length;
    } else {
      repaired += "\xEF\xBF\xBD";  // U+FFFD
      p += maximalSubpart(p, end);
    }
  }
  return repaired;
}

std::size_t utf16Length(std::string_view text) {
  const Byte* p = bytes(text);
  const Byte* const end = p + text.size();
  std::size_t units = 0;
  while (p != end) {
    if (*p < 0x80) {
      ++units;
      ++p;
      continue;
    }
    const std::size_t length = sequenceLength(p, end);
    units += length == 4 ? 2 : 1;
    p += length == 0 ? 1 : length;
  }
  return units;
}

std::string trimmedWhiteSpace(std::string_view text) {
  const std::size_t start = leadingWhiteSpace(text);
  const Byte* const begin = bytes(text) + start;
  const Byte* end = bytes(text) + text.size();
  while (end != begin) {
    const std::size_t length = whiteSpaceBefore(begin, end);
    if (length == 0) break;
    end -= length;
  }
  return std::string(text.substr(start, static_cast<std::size_t>(end - begin)));
}

bool isBlank(std::string_view text) { return leadingWhiteSpace(text) == text.size(); }

std::string clipGraphemes(std::string_view text, std::size_t maxUnits) {
  if (utf16Length(text) <= maxUnits) return std::string(text);
  if (isAscii(text)) {
    // Every ASCII byte is a character of its own except CR LF, which is one.
    std::size_t cut = maxUnits;
    if (cut > 0 && text[cut - 1] == '\r' && text[cut] == '\n') --cut;
    return std::string(text.substr(0, cut));
  }

  const CharacterBreaks breaks(text);
  UBreakIterator* iterator = breaks.iterator();
  if (iterator == nullptr) return std::string(text.substr(0, codePointPrefix(text, maxUnits)));

  // Every character has at least one unit, so the longest prefix of whole characters within
  // maxUnits units is also within the first maxUnits characters.
  std::size_t kept = 0;
  std::size_t units = 0;
  for (int32_t end = ubrk_following(iterator, 0); end != UBRK_DONE; end = ubrk_next(iterator)) {
    const auto boundary = static_cast<std::size_t>(end);
    const std::size_t characterUnits = utf16Length(text.substr(kept, boundary - kept));
    if (units + characterUnits > maxUnits) break;
    units += characterUnits;
    kept = boundary;
  }
  return std::string(text.substr(0, kept));
}

std::size_t graphemeCount(std::string_view text) {
  if (isAscii(text)) {
    std::size_t count = text.size();
    for (std::size_t i = 1; i < text.size(); ++i) count -= text[i - 1] == '\r' && text[i] == '\n';
    return count;
  }
  const CharacterBreaks breaks(text);
  UBreakIterator* iterator = breaks.iterator();
  if (iterator == nullptr) return utf16Length(text);
  std::size_t count = 0;
  for (int32_t end = ubrk_following(iterator, 0); end != UBRK_DONE; end = ubrk_next(iterator)) {
    ++count;
  }
  return count;
}

std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80         ? 0
                      : (b >> 5) == 6  ? 1
                      : (b >> 4) == 14 ? 2
                      : (b >> 3) == 30 ? 3
                                       : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool valid = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace common
