#pragma once

#include <cstdint>
#include <optional>

// Where the samples of a WAV file lie and how they are encoded, read by the desktop itself, so
// that libsndfile decodes them as raw samples and never reads the header.
//
// libsndfile's readers of WAV, RF64, AIFF and CAF headers keep a list of the file's chunks. When
// the list's first allocation fails the list is left with a length and no memory, the failure is
// not looked at, and the next chunk is written through a null pointer: a crash instead of an
// error, and no room set aside beforehand can be sure to be there for it while other threads
// allocate. Opened as raw samples, libsndfile allocates only what it checks.
//
// Thread-safety: pure; reads the descriptor at given offsets and leaves its own offset.

namespace platform::sim {

struct WaveLayout {
  int format = 0;  // libsndfile's: SF_FORMAT_RAW with the encoding and SF_ENDIAN_LITTLE
  int channels = 0;
  int sampleRate = 0;
  std::int64_t dataOffset = 0;  // of the first sample, in the file
  std::int64_t dataBytes = 0;   // as many as the file holds
};

// The layout of a RIFF WAVE file in linear PCM, IEEE float, A-law or mu-law, with the samples as
// the header says and no more than the file holds. None for any other file, or for a header that
// does not read plainly: libsndfile's own readers are left to read it, or to say why they cannot.
std::optional<WaveLayout> readWaveLayout(int fd);

}  // namespace platform::sim
