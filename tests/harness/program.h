#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/sanitizer_test_support.h"

// One of the system's programs started for an end-to-end test: its binary from $KIV_BIN_DIR,
// a chosen environment, a scenario of the simulated desktop and a private control socket, and
// pipes for standard input, output and error (and optionally descriptor 3). Reads are bounded by
// real time-outs so a hung program fails its test instead of stalling the suite; the simulated
// clock is driven through the control socket.
//
// Thread-safety: one test thread drives a Program. Standard error is drained in the background
// so the program never blocks on it. Not copyable.

namespace harness {

using common::Json;

// A user other than the test's: owns the pipe that is not the program's user's, and runs the
// programs started as another user.
inline constexpr uid_t kOtherUser = 65534;

// Whether the sanitizer the programs run under needs what a limit on the resource holds short.
using common::testing::sanitizerNeeds;

// A user that no other process of the machine runs as, for a program started under a process
// limit (ProgramOptions::limits with RLIMIT_NPROC): the same for every program of this test
// process, so each must have ended before the next starts. Reaching the build as it needs the
// same as kOtherUser: canStartAsOtherUser().
uid_t lonelyUser();

// What the program finds on descriptor 3.
enum class Descriptor3 {
  none,            // whatever the harness leaves there: nothing, as it opens all close-on-exec
  pipe,            // the write end of a pipe; the test reads the other end
  readOnlyPipe,    // the read end of a pipe
  socket,          // one end of a local stream socket pair; the test reads the other end
  datagramSocket,  // one end of a local datagram socket pair
  file,            // a regular file opened for writing; fd3Written() reads it back
  standardOutput,  // the same pipe as standard output
  otherUsersPipe,  // a pipe that another user owns (see canRunAsOtherUser())
  closed,          // closed explicitly before exec
};

struct ProgramOptions {
  std::string binary = "drevon";  // in $KIV_BIN_DIR, or an absolute path
  std::vector<std::string> arguments;
  // Added to the environment, whose DREVON_* and SIMDESK_* variables are removed first.
  std::map<std::string, std::string> environment;
  // Written to a temporary file named by SIMDESK_SCENARIO; the built-in default without it.
  std::optional<Json> scenario;
  bool control = true;  // SIMDESK_CONTROL in a private directory, connected at start
  Descriptor3 descriptor3 = Descriptor3::none;  // read with readLineFd3()
  bool record = false;  // SIMDESK_RECORD in the private directory, read with recordAtExit()
  // SIMDESK_CLOCKS=held: the clocks move only by advance from the program's start on.
  bool heldClocks = false;
  // The program's parent is a process of its own between it and the test, which endParent()
  // ends; the test process is a subreaper, so that the orphaned program's end can still be read
  // with waitExit(), which only then sees it.
  bool ownParent = false;
  // Standard output is a regular file opened for writing, as a shell's `>file` makes it;
  // stdoutWritten() reads it back, and readLine() has nothing.
  bool stdoutFile = false;
  // 0, 1 or 2: that standard stream is closed when the program starts, as a shell's `>&-` does.
  int closedStream = -1;
  // Signals the program starts with ignored, as a parent that set them aside (nohup, a shell's
  // background job) leaves them. SIGHUP and SIGINT not named here start at their default, whatever
  // this test process inherited.
  std::vector<int> ignoredSignals;
  // The file mode creation mask the program starts with; the test's own without it.
  std::optional<mode_t> umask;
  // Resource limits the program starts with (RLIMIT_FSIZE, RLIMIT_NPROC, RLIMIT_NOFILE,
  // RLIMIT_AS, RLIMIT_STACK...), each set soft and hard alike; the test's own for the others.
  // RLIMIT_NPROC counts every process and thread of the user: give such a program a user of its
  // own (lonelyUser()), as root is never held to it.
  std::map<int, rlim_t> limits;
  // The program runs as this user and its group, without supplementary groups; the harness's
  // private directory (scenario, control socket, record) is then that user's. Needs a test run
  // as root and a build that user can reach: canStartAsOtherUser().
  std::optional<uid_t> user;
  // The program runs in a mount namespace of its own without /proc, as a container that does not
  // mount it leaves a program. Needs a test run as root: canRunWithoutProc().
  bool withoutProc = false;
  // The program's memory runs out as the rule says (failing_allocations.so from $KIV_BIN_DIR,
  // preloaded, with KIV_FAIL_ALLOCATIONS): "from:N", from its Nth allocating call on (malloc,
  // calloc, realloc and the aligned ones, counted across its threads from its start) nothing more
  // than it holds then, what it frees coming back to be allocated again; "caller:SYMBOL", every
  // allocating call from the function of that exported (for C++, mangled) name fails;
  // "within:[N:]SYMBOL", every allocating call (or the first N) made while the program's own
  // function of that mangled name is on the calling thread's stack fails, the program's own
  // memory reserve spent first. A rule of any other form, or one that names no function of the
  // program, ends the program with status 2 and one line on standard error. Needs
  // canFailAllocations().
  std::optional<std::string> failAllocations;
  // The program's allocating calls are counted, as "from:N" counts them, for allocationCount().
  // Needs canFailAllocations().
  bool countAllocations = false;
};

// How many allocating calls a program made (ProgramOptions::countAllocations).
struct AllocationCount {
  std::uint64_t all = 0;
  // Those before its own code began (its static constructors and main): its libraries'
  // constructors, which fail it before it can say anything when they run out.
  std::uint64_t beforeMain = 0;
  // Those the rule failed (ProgramOptions::failAllocations).
  std::uint64_t failed = 0;
};

// Whether a program's allocations can be made to fail or counted (ProgramOptions::failAllocations
// and countAllocations): not under a sanitizer, whose runtime replaces malloc itself.
constexpr bool canFailAllocations() {
  return !common::testing::kAddressSanitizer && !common::testing::kThreadSanitizer;
}

class Program {
 public:
  explicit Program(ProgramOptions options = {});
  // Kills the program when it still runs and removes its temporary files.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Where the program's control socket is (ProgramOptions::control), in the harness's private
  // directory.
  std::string controlPath() const { return directory_ + "/control"; }
  // Where the record's file is (ProgramOptions::record), in the same directory.
  std::string recordPath() const { return directory_ + "/record.jsonl"; }

  void writeLine(std::string_view line);  // the bytes and a newline
  void writeBytes(std::string_view bytes);
  // The same, for a program that may have ended by itself (as one that cannot start does): false,
  // and no failure, when standard input has no reader left.
  bool writeLineUnlessEnded(std::string_view line);
  void closeStdin();
  // Stops reading standard output: the program's next write to it fails.
  void closeStdout();
  // A host that has stopped reading: standard output's pipe, made as small as the system allows,
  // is filled with empty lines, so that the program's next write there waits until the test
  // reads again. readLine() returns those empty lines first; skipFillLines() reads past them.
  void stallStdout();
  // The next line that is not one of stallStdout()'s, as readLine() gives it.
  std::optional<std::string> skipFillLines(double timeoutSeconds = 10);
  // True once a thread of the program waits in a write to standard output, within the time-out.
  bool waitForBlockedStdoutWrite(double timeoutSeconds = 10);
  // Advances the clocks a step at a time, up to the number of steps, until a write to standard
  // output waits: for work on the clock whose timers may be set only after a first advance.
  bool advanceUntilStdoutWriteBlocks(double step, int steps = 40);

  // The next line of standard output without its newline, exactly as written; nothing when
  // none is complete within the time-out or the output ended.
  std::optional<std::string> readLine(double timeoutSeconds = 10);
  // True when no line arrives within the (short) time. A wait of real time proves nothing on a
  // slow machine: prefer the two below, or a later reply that must come next.
  bool expectNoLine(double seconds = 0.3);
  // True when no complete line has been written and not yet read, without waiting: exact once
  // something shows the program is past every point where it would have written.
  bool nothingWaiting();
  // Reads what standard output holds now, without waiting, for readLine() to give: a host that
  // stopped reading (stallStdout()) reads again, and a write waiting for room may go on.
  void readWaiting();
  // True when standard output ends (the program, and whatever shares its output, is gone)
  // without another line; waits up to the time-out for the end.
  bool outputEnds(double timeoutSeconds = 10);
  // Every byte the program wrote to standard output when it is a file (ProgramOptions::stdoutFile).
  std::string stdoutWritten();
  // The same for descriptor 3.
  std::optional<std::string> readLineFd3(double timeoutSeconds = 10);
  // Every byte the program wrote to descriptor 3 and the test has not read yet, without
  // waiting (the whole file for Descriptor3::file).
  std::string fd3Written();
  // The test's end of descriptor 3 (-1 when it has none), for stalling or shrinking it.
  int fd3Reader() const { return fd3_.fd; }
  // Closes the test's end: the program's next write there fails.
  void closeFd3();
  // Whether this test process may act as another user: hand out a pipe of that user's, start a
  // program as it (it needs to be root).
  static bool canRunAsOtherUser();
  // Whether a program of the binary can be started as kOtherUser: this process is root, and that
  // user can reach and run the binary where it was built.
  static bool canStartAsOtherUser(const std::string& binary);
  // Runs the body in a child process as kOtherUser and answers the status it exits with, or -1
  // when the child could not become that user or did not exit. The body runs after fork in a
  // process with other threads: async-signal-safe calls only. REQUIRES: canRunAsOtherUser().
  static int exitStatusAsOtherUser(const std::function<int()>& body);
  // Whether a program can be started without /proc (ProgramOptions::withoutProc): this process
  // may make a mount namespace and take /proc away in it.
  static bool canRunWithoutProc();

  // One control command and its answer. A failed exchange fails the test and answers
  // {"ok": false}.
  Json control(const Json& command);
  Json dump();                        // the "world" of a dump
  Json logSince(std::int64_t index);  // the "entries" from index on
  std::int64_t logSize();             // the next log index
  // The first record entry from index since on that matches, waiting for it up to the time-out.
  std::optional<Json> waitForLog(const std::function<bool(const Json&)>& match,
                                 std::int64_t since = 0, double timeoutSeconds = 10);
  void advance(double seconds);
  // Held, the program's clocks move only by advance; released, they follow real time again.
  void holdClocks(bool held = true);
  // The same, for a program that may end by itself meanwhile: false, and no failure, when it
  // ended, or began to end, before it answered.
  bool advanceUnlessEnded(double seconds);
  // The same, with the test doing something else at that very moment: the command is sent,
  // meanwhile runs while the program takes it, then the answer is read.
  bool advanceWhile(double seconds, const std::function<void()>& meanwhile);
  // Holds the program's end up: another control client asks for an answer larger than its
  // socket holds and stops reading. As the desktop sends the answers under way before the
  // program ends (waiting up to 2 s of real time for them), a program that has begun to end stays
  // until releaseEnd() reads that answer, so what it does between deciding and ending shows.
  void holdEnd();
  void releaseEnd();
  // True once the program has begun to end (a command sent then goes unanswered and its
  // connection closes) or has ended, within the time-out.
  bool waitUntilEnding(double timeoutSeconds = 10);
  // Installs a hook and returns its id; delay makes the matched call wait that many simulated
  // seconds.
  std::int64_t hook(const Json& when, const Json& then = Json::array(), double delay = 0);

  void sendSignal(int signal);
  // Ends the program's own parent (ProgramOptions::ownParent), which orphans the program.
  void endParent();
  // The wait status once the program ended within the time-out; standard error is then read to
  // its end (waiting for that up to the time-out, and at least 1 s).
  std::optional<int> waitExit(double timeoutSeconds = 10);
  // Standard error so far.
  std::string stderrText();
  // The whole record as the program left it when it exited (an array of entries); empty while it
  // runs or when it did not end by exiting.
  Json recordAtExit();
  // How many allocating calls the program has made so far, however it ended
  // (ProgramOptions::countAllocations); nothing when they are not counted or it made none.
  std::optional<AllocationCount> allocationCount();

 private:
  struct Stream {
    int fd = -1;
    std::string buffer;
    bool ended = false;
  };

  std::optional<std::string> readLineFrom(Stream& stream, double timeoutSeconds);
  // One read into the stream's buffer, waiting up to the time for bytes; false when none came
  // (a poll interrupted by a signal included) or the stream ended.
  bool readOnce(Stream& stream, int timeoutMilliseconds);
  // One control command and its answer line; nothing when there was no answer. meanwhile, when
  // given, runs once the command is sent, before its answer is read.
  std::optional<std::string> exchange(const Json& command,
                                      const std::function<void()>& meanwhile = {});
  // Sends the whole line; false when the connection is gone.
  static bool sendLine(int fd, const std::string& line);
  // A new connection to the control socket; -1 with errno when it cannot be made.
  int connectOnce() const;
  static Json parsedAnswer(const Json& command, const std::string& answer);
  void connectControl();

  pid_t pid_ = -1;
  pid_t parentPid_ = -1;
  std::optional<int> status_;
  std::string directory_;
  int stdin_ = -1;
  Stream stdout_;
  Stream fd3_;
  std::string fd3File_;
  std::string stdoutFile_;
  std::string allocationCountFile_;
  Stream control_;
  Stream heldEnd_;  // holdEnd()'s client
  int stderr_ = -1;
  std::thread stderrDrain_;
  std::mutex stderrLock_;
  std::condition_variable stderrEnd_;
  std::string stderrText_;
  bool stderrEnded_ = false;  // the drain read the end of standard error
};

// A request line {"id","threadId","request"} in compact JSON, without its newline.
std::string requestLine(std::string_view id, std::string_view threadId, const Json& request);

}  // namespace harness
