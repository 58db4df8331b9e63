#include "common/text.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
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

std::string repairedUtf8(std::string_view text) {
  const Byte* p = bytes(text);
  const Byte* const end = p + text.size();
  std::string repaired;
  repaired.reserve(text.size());
  while (p != end) {
    const std::size_t length = sequenceLength(p, end);
    if (length == 0) {
      repaired += "\xEF\xBF\xBD";
      ++p;
    } else {
      repaired.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return repaired;
}

}  // namespace common
