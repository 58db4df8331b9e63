#include "platform/sim/speech/wave_layout.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform::sim {

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kALaw = 6;
constexpr std::uint16_t kMuLaw = 7;
constexpr std::uint16_t kExtensible = 0xFFFE;
// An extensible format's subformat is a GUID that starts with the plain format's tag and goes on
// with these bytes.
constexpr std::array<unsigned char, 14> kSubformatAfterTag{
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// What the format chunk holds that matters here, with an extensible format's subformat.
constexpr std::size_t kFormatBytes = 40;

bool readAt(int fd, std::int64_t offset, unsigned char* into, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, into, bytes, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    bytes -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

std::uint16_t u16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t u32(const unsigned char* bytes) {
  return u16(bytes) | std::uint32_t{u16(bytes + 2)} << 16;
}

// libsndfile's encoding for the format's tag and sample width, or 0 for one it decodes only
// behind its own reader.
int encodingOf(std::uint16_t tag, std::uint16_t bits) {
  switch (tag) {
    case kPcm:
      switch (bits) {
        case 8:
          return SF_FORMAT_PCM_U8;
        case 16:
          return SF_FORMAT_PCM_16;
        case 24:
          return SF_FORMAT_PCM_24;
        case 32:
          return SF_FORMAT_PCM_32;
        default:
          return 0;
      }
    case kFloat:
      return bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0;
    case kALaw:
      return bits == 8 ? SF_FORMAT_ALAW : 0;
    case kMuLaw:
      return bits == 8 ? SF_FORMAT_ULAW : 0;
    default:
      return 0;
  }
}

// The format chunk (its first kFormatBytes, of size in all) into the layout; false for one that
// does not read as raw samples.
bool readFormat(const unsigned char* chunk, std::uint32_t size, WaveLayout& layout) {
  if (size < 16) return false;
  std::uint16_t tag = u16(chunk);
  const std::uint16_t channels = u16(chunk + 2);
  const std::uint32_t rate = u32(chunk + 4);
  const std::uint16_t blockAlign = u16(chunk + 12);
  const std::uint16_t bits = u16(chunk + 14);
  if (tag == kExtensible) {
    // Every bit of each sample's container is valid, and the subformat is a plain one.
    if (size < kFormatBytes || u16(chunk + 16) < 22 || u16(chunk + 18) != bits ||
        !std::equal(kSubformatAfterTag.begin(), kSubformatAfterTag.end(), chunk + 26)) {
      return false;
    }
    tag = u16(chunk + 24);
  }
  const int encoding = encodingOf(tag, bits);
  if (encoding == 0 || channels == 0 || rate == 0 || rate > INT_MAX ||
      blockAlign != channels * (bits / 8)) {
    return false;
  }
  layout.format = SF_FORMAT_RAW | encoding | SF_ENDIAN_LITTLE;
  layout.channels = channels;
  layout.sampleRate = static_cast<int>(rate);
  return true;
}

}  // namespace

std::optional<WaveLayout> readWaveLayout(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  const std::int64_t length = file.st_size;
  unsigned char riff[12];
  if (!readAt(fd, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WaveLayout layout;
  bool formatRead = false;
  for (std::int64_t at = sizeof riff; at + 8 <= length;) {
    unsigned char header[8];
    if (!readAt(fd, at, header, sizeof header)) return std::nullopt;
    // Not a chunk's name: the walk has lost its way.
    if (!std::all_of(header, header + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; })) {
      return std::nullopt;
    }
    const std::uint32_t size = u32(header + 4);
    const std::int64_t body = at + 8;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      unsigned char chunk[kFormatBytes]{};
      const std::size_t held = std::min<std::size_t>(size, kFormatBytes);
      if (formatRead || !readAt(fd, body, chunk, held) || !readFormat(chunk, size, layout)) {
        return std::nullopt;
      }
      formatRead = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // A size of 0 with samples after it is a recording never closed, whose length libsndfile
      // guesses.
      if (!formatRead || (size == 0 && length > body)) return std::nullopt;
      layout.dataOffset = body;
      layout.dataBytes = std::min<std::int64_t>(size, length - body);
      return layout;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace platform::sim
