// "transcribe": a real recording through each engine, the same words late in a long one, every
// refusal in the order they are tested, the time-out and termination.

#include <signal.h>

#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/harness/last_line_grace.h"
#include "tests/vocalen/vocalen_wire.h"
#include "vocalen/output.h"

namespace vocalen_e2e {
namespace {

const std::string kSentence = "The weather is nice today.";

std::vector<std::string> transcribe(const std::string& input, const std::string& locale = "en_US") {
  return {"transcribe", "--input", input, "--locale", locale};
}

TEST(TranscribeTest, TheRecordingGivesItsSentenceOnEveryEngine) {
  TemporaryDirectory assets;
  installModel(assets.path());
  struct Case {
    std::string os;
    Json speech;
    std::string line;
  };
  const std::vector<Case> cases{
      {"14.5", Json::object(), resultLine("sfSpeech", "en-US", kSentence)},
      // Before 13.0 the recognizer adds no punctuation.
      {"12.6", Json::object(), resultLine("sfSpeech", "en-US", "The weather is nice today")},
      {"26.0", Json::object(), resultLine("speechTranscriber", "en-US", kSentence)},
      {"26.0", Json{{"speechTranscriberAvailable", false}},
       resultLine("dictationTranscriber", "en-US", kSentence)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os + " " + c.speech.dump());
    Json scenario = onSystem(c.os);
    scenario["speech"] = c.speech;
    const Finished finished = run(transcribe(weatherRecording(), "en"), scenario, assets.path());
    if (c.os == "14.5" || c.os == "12.6") {
      // "en" alone is no locale of the classic recognizer.
      EXPECT_EQ(finished.lines,
                std::vector<std::string>{errorLine(
                    "localeUnsupported", "On-device speech recognition does not support en.")});
      const Finished full = run(transcribe(weatherRecording(), "en-US"), scenario, assets.path());
      EXPECT_EQ(full.lines, std::vector<std::string>{c.line});
      EXPECT_EQ(full.exitStatus, 0);
      EXPECT_EQ(full.standardError, "");
    } else {
      EXPECT_EQ(finished.lines, std::vector<std::string>{c.line});
      EXPECT_EQ(finished.exitStatus, 0);
      EXPECT_EQ(finished.standardError, "");
    }
  }
}

// The committed recording's samples (16 kHz mono 16-bit).
std::vector<std::int16_t> weatherSamples() {
  std::ifstream in(weatherRecording(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::size_t at = 12;  // after "RIFF", its size and "WAVE"
  std::uint32_t size = 0;
  for (; at + 8 <= bytes.size(); at += 8 + size + (size & 1)) {
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) break;
  }
  std::vector<std::int16_t> samples(size / 2);
  std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
  return samples;
}

TEST(TranscribeTest, WordsAtTheEndOfALongRecordingAreHeardOnEveryEngine) {
  TemporaryDirectory assets, files;
  installModel(assets.path());
  // Half a minute of silence before the sentence: the file is read, resampled and decoded in
  // many blocks before its words come.
  const std::vector<std::int16_t> sentence = weatherSamples();
  std::vector<std::int16_t> atRate(30 * 16000, 0);
  atRate.insert(atRate.end(), sentence.begin(), sentence.end());
  const std::string native = files.path() + "/late-16000.wav";
  writeWav(native, atRate);
  // The same at 48 kHz, two samples interpolated after each.
  std::vector<std::int16_t> upsampled;
  for (std::size_t i = 0; i < atRate.size(); ++i) {
    const int from = atRate[i], to = i + 1 < atRate.size() ? atRate[i + 1] : 0;
    for (int step = 0; step < 3; ++step)
      upsampled.push_back(static_cast<std::int16_t>(from + (to - from) * step / 3));
  }
  const std::string resampled = files.path() + "/late-48000.wav";
  writeWav(resampled, upsampled, 48000);

  for (const std::string& file : {native, resampled}) {
    for (const auto& [os, api] : {std::pair{"14.5", "sfSpeech"}, {"26.0", "speechTranscriber"}}) {
      SCOPED_TRACE(file + " " + os);
      const Finished finished = run(transcribe(file), onSystem(os), assets.path());
      EXPECT_EQ(finished.lines, std::vector<std::string>{resultLine(api, "en-US", kSentence)});
      EXPECT_EQ(finished.exitStatus, 0);
    }
  }
}

TEST(TranscribeTest, FilesThatHoldNoSpeechOrCannotBeRead) {
  TemporaryDirectory files;
  const std::string empty = files.path() + "/empty.wav";
  writeWav(empty, {});
  const std::string silence = files.path() + "/silence.wav";
  writeWav(silence, std::vector<std::int16_t>(16000 * 2, 0));
  const std::string corrupt = files.path() + "/corrupt.wav";
  std::ofstream(corrupt) << "RIFF\x10\x00\x00\x00WAVEnot really audio at all";
  const std::string missing = files.path() + "/missing.wav";

  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::vector<Case> cases{
      {transcribe("recording.wav"), errorLine("badInput", "--input must be an absolute path.")},
      {transcribe("./" + missing), errorLine("badInput", "--input must be an absolute path.")},
      {transcribe(missing), errorLine("badInput", "Could not read audio from " + missing +
                                                      ": No such file or directory")},
      {transcribe(files.path()),
       errorLine("badInput", "Could not read audio from " + files.path() + ": Is a directory")},
      {transcribe(corrupt),
       errorLine("badInput",
                 "Could not read audio from " + corrupt +
                     ": The file is not in an audio format that can be read (Format not "
                     "recognised.)")},
      // The empty recording is refused before any engine is asked, whatever the locale.
      {transcribe(empty, "xx_YY"), errorLine("noSpeech", "The recording is empty.")},
      {transcribe(silence, "auto"), errorLine("noSpeech", "No speech detected")},
      {transcribe(silence, "fr"),
       errorLine("localeUnsupported", "On-device speech recognition does not support fr.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[2] + " " + c.arguments[4]);
    const Finished finished = run(c.arguments);
    EXPECT_EQ(finished.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(finished.exitStatus, 1);
  }
}

// Rates the resampler cannot bring to 16 kHz, on either side of its range: each engine names the
// rate, in its own words, and the run ends as for any file it cannot read.
TEST(TranscribeTest, RatesTheResamplerRefusesAreNamedByEveryEngine) {
  TemporaryDirectory assets;
  installModel(assets.path());
  for (const std::uint32_t rate : {1u, 50u, 62u, 16000u * 256 + 1}) {
    SCOPED_TRACE(rate);
    const std::string file = assets.path() + "/" + std::to_string(rate) + ".wav";
    writeWav(file, {100, -100, 100}, rate);
    const std::string refusal =
        "Audio sample rate " + std::to_string(rate) + " Hz is not supported";
    for (const auto& [os, message] :
         {std::pair{"14.5", "Audio could not be read: " + refusal}, {"26.0", refusal}}) {
      SCOPED_TRACE(os);
      const Finished finished = run(transcribe(file), onSystem(os), assets.path());
      EXPECT_EQ(finished.lines, std::vector<std::string>{errorLine("unavailable", message)});
      EXPECT_EQ(finished.exitStatus, 1);
    }
  }
}

// Started with standard output closed, the result has nowhere to go: it is in no file of the
// desktop's, and the record file holds record entries alone.
TEST(TranscribeTest, WithStandardOutputClosedTheResultLandsInNoFileOfTheDesktops) {
  TemporaryDirectory assets;
  harness::ProgramOptions options =
      vocalen(transcribe(weatherRecording(), "en-US"), onSystem("14.5"), assets.path());
  options.record = true;
  options.closedStream = 1;
  harness::Program program(options);
  EXPECT_TRUE(readToEnd(program).lines.empty());
  const Json record = program.recordAtExit();
  EXPECT_TRUE(std::any_of(record.begin(), record.end(),
                          [](const Json& e) { return e["call"] == "recognitionTask"; }));
  for (const Json& entry : record) {
    EXPECT_TRUE(entry.is_object() && entry.contains("seq") && entry.contains("call")) << entry;
  }
  EXPECT_EQ(record.dump().find("nice today"), std::string::npos);
}

TEST(TranscribeTest, SilenceOnTheAnalyzerIsNoSpeechInItsOwnWords) {
  TemporaryDirectory assets;
  installModel(assets.path());
  const std::string silence = assets.path() + "/silence.wav";
  writeWav(silence, std::vector<std::int16_t>(16000, 0));
  EXPECT_EQ(run(transcribe(silence), onSystem("26.0"), assets.path()).lines,
            std::vector<std::string>{
                errorLine("noSpeech", "No speech was recognized in the recording.")});
}

TEST(TranscribeTest, EngineRefusalsInTheOrderTheyAreTested) {
  struct Case {
    std::string os;
    Json permissions;
    Json speech;
    std::string line;
  };
  const std::vector<Case> cases{
      {"14.5", Json{{"speechRecognition", "notDetermined"}}, Json::object(),
       errorLine("permissionDenied",
                 "Speech recognition has not been allowed yet. Run request-authorization first.")},
      {"14.5", Json{{"speechRecognition", "denied"}}, Json{{"recognizerOnDevice", false}},
       errorLine("permissionDenied",
                 "Speech recognition is turned off for Kiv in System Settings > Privacy & "
                 "Security > Speech Recognition.")},
      {"14.5", Json{{"speechRecognition", "restricted"}}, Json::object(),
       errorLine("permissionDenied",
                 "Speech recognition is turned off for Kiv in System Settings > Privacy & "
                 "Security > Speech Recognition.")},
      {"14.5", Json::object(), Json{{"recognizerOnDevice", false}, {"recognizerAvailable", false}},
       errorLine("assetsMissing", "The on-device speech model for en-US is not installed.")},
      {"14.5", Json::object(), Json{{"recognizerAvailable", false}},
       errorLine("unavailable", "Speech recognition is unavailable right now.")},
      // The analyzer asks for no permission, only for its model.
      {"26.0", Json{{"speechRecognition", "denied"}}, Json::object(),
       errorLine("assetsMissing", "The on-device speech model for en-US is not installed.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os + " " + c.permissions.dump() + " " + c.speech.dump());
    Json scenario = onSystem(c.os);
    scenario["permissions"] = c.permissions;
    scenario["speech"] = c.speech;
    TemporaryDirectory assets;
    const Finished finished = run(transcribe(weatherRecording()), scenario, assets.path());
    EXPECT_EQ(finished.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(finished.exitStatus, 1);
  }
}

// A recognition that takes all but forever to answer: only the time-out or a signal ends the run.
harness::Program heldTranscription(const TemporaryDirectory& assets,
                                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> arguments = transcribe(weatherRecording());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Json scenario = onSystem("14.5");
  scenario["speech"] = {{"recognitionDelay", 1e9}};
  return harness::Program(vocalen(arguments, scenario, assets.path(), true));
}

void awaitRecognition(harness::Program& program) {
  ASSERT_TRUE(program.waitForLog([](const Json& e) { return e["call"] == "recognitionTask"; }));
}

TEST(TranscribeTest, ATranscriptionThatTakesTooLongEndsWithTheTimeOut) {
  struct Case {
    std::vector<std::string> extra;
    double seconds;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, 60, "Transcription took longer than 60000 ms."},
      {{"--timeout-ms", "+250000"}, 250, "Transcription took longer than 250000 ms."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TemporaryDirectory assets;
    harness::Program program = heldTranscription(assets, c.extra);
    awaitRecognition(program);
    program.advance(c.seconds * 0.9);
    EXPECT_TRUE(program.expectNoLine(0.2));
    EXPECT_EQ(advanceUntilLine(program, c.seconds * 0.1), errorLine("timeout", c.message));
    const Finished rest = readToEnd(program);
    EXPECT_TRUE(rest.lines.empty());
    EXPECT_EQ(rest.exitStatus, 1);
  }
}

TEST(TranscribeTest, TerminationAnswersCancelledTwoSecondsLater) {
  TemporaryDirectory assets;
  harness::Program program = heldTranscription(assets);
  awaitRecognition(program);
  expectCancelledAfterTermination(program);
}

// A host that has stopped reading holds the final line up in its write. The run still ends, with
// status 1 and without the line, once the line's grace has passed on the clock; a host that reads
// again within the grace gets the line whole, and nothing after it.
TEST(TranscribeTest, AFinalLineTheHostDoesNotReadEndsTheRunAfterItsGrace) {
  struct Case {
    const char* name;
    bool terminated;  // by SIGTERM, else by the time-out
    double step;      // advanced until the final line is on its way
    std::string line;
  };
  const std::vector<Case> cases{
      {"time-out", false, 60, errorLine("timeout", "Transcription took longer than 60000 ms.")},
      {"termination", true, 0.5, kCancelled},
  };
  for (const Case& c : cases) {
    for (const bool reads : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reads ? ", the host reads again" : ""));
      TemporaryDirectory assets;
      Json scenario = onSystem("14.5");
      scenario["speech"] = {{"recognitionDelay", 1e9}};
      harness::ProgramOptions options =
          vocalen(transcribe(weatherRecording()), scenario, assets.path(), true);
      options.heldClocks = true;
      harness::Program program(options);
      awaitRecognition(program);
      if (c.terminated) {
        terminate(program);
        if (HasFatalFailure()) return;
      }
      program.stallStdout();
      // The termination's line is due two seconds after its handler ran, whenever that was.
      ASSERT_TRUE(program.advanceUntilStdoutWriteBlocks(c.step, 20)) << "no final line on its way";
      if (reads) {
        EXPECT_EQ(program.skipFillLines(), c.line);
      } else {
        // Read only once the run is gone: a read before would let the write through.
        program.advanceUnlessEnded(vocalen::Output::kFinalLineGraceSeconds);
        ASSERT_TRUE(program.waitExit()) << "still running after the grace";
      }
      const Finished rest = readToEnd(program);
      EXPECT_EQ(rest.exitStatus, 1);
      const std::vector<std::string> fill(rest.lines.size(), "");
      EXPECT_EQ(rest.lines, fill) << "a line after the end, or the line without the grace";
    }
  }
}

// A host that stopped reading holds the "result" line up in its write and reads again around
// the end of the line's grace: the whole line with status 0, or no line and status 1. One run
// for each moment, started together so that their recordings are decoded at once.
TEST(TranscribeTest, AResultTheHostReadsAsItsGraceRunsOutComesWholeWithItsStatusOrNotAtAll) {
  constexpr double kStep = 0.05;       // the clock's steps until the line is on its way
  constexpr double kGraceSeconds = 2;  // the host's own figure, not the program's constant
  TemporaryDirectory assets;
  Json scenario = onSystem("14.5");
  scenario["speech"] = {{"recognitionDelay", kStep}};
  harness::ProgramOptions options =
      vocalen(transcribe(weatherRecording()), scenario, assets.path(), true);
  options.heldClocks = true;
  std::vector<std::unique_ptr<harness::Program>> runs;
  for (std::size_t i = 0; i < harness::lastLineMoments().size(); ++i) {
    runs.push_back(std::make_unique<harness::Program>(options));
    awaitRecognition(*runs.back());
    runs.back()->stallStdout();
    runs.back()->advance(kStep);
  }
  int came = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The grace began with the line's write, within the last step.
    ASSERT_TRUE(runs[i]->advanceUntilStdoutWriteBlocks(kStep, 100)) << "no result on its way";
    const std::optional<std::string> line = harness::expectTheLastLineWholeWithItsStatusOrNotAtAll(
        *runs[i], harness::lastLineMoments()[i], kGraceSeconds, kStep, 0);
    if (line) {
      EXPECT_EQ(*line, resultLine("sfSpeech", "en-US", kSentence));
    }
    came += line.has_value();
  }
  RecordProperty("came", came);
}

}  // namespace
}  // namespace vocalen_e2e
