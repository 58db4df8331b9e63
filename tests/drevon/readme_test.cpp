// The README's "Run drevon" section is what the program does: each of its sessions runs on the
// default desktop with the environment its command line gives, every request line goes in as
// written (with the session and snapshot ids this run answered in place of the README's), and
// every reply line comes out as written, the ids and times of the run aside. A line sent to the
// desktop's control socket is answered with the parts the README shows, in order ("…" stands
// for the rest).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/drevon/masked_line.h"
#include "tests/harness/program.h"

namespace drevon_e2e {
namespace {

constexpr std::string_view kElided = "…";

struct Exchange {
  std::string request;
  std::vector<std::string> replies;
};

// One program: the environment of its command line and what is sent to it and answered.
struct Session {
  std::map<std::string, std::string> environment;
  std::vector<Exchange> exchanges;
};

std::string section(const std::string& text, const std::string& heading) {
  const std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const std::size_t end = text.find("\n## ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each command block starts a session, with the DREVON_ variables its last command sets; the
// text blocks after it hold its lines.
std::vector<Session> sessions(const std::string& readme) {
  std::vector<Session> found;
  std::istringstream lines(section(readme, "## Run drevon"));
  std::optional<std::string> block;  // the language of the block the line is in
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("```")) {
      block = block ? std::nullopt : std::optional<std::string>(line.substr(3));
      if (block == "sh") found.emplace_back();
      continue;
    }
    if (found.empty()) continue;
    Session& session = found.back();
    if (block == "sh") {
      session.environment.clear();
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        if (word == "&&") session.environment.clear();
        const std::size_t equals = word.find('=');
        if (word.starts_with("DREVON_") && equals != std::string::npos) {
          session.environment[word.substr(0, equals)] = word.substr(equals + 1);
        }
      }
    } else if (block == "text" && line.starts_with("> ")) {
      session.exchanges.push_back({line.substr(2), {}});
    } else if (block == "text" && line.starts_with("< ") && !session.exchanges.empty()) {
      session.exchanges.back().replies.push_back(line.substr(2));
    }
  }
  return found;
}

std::vector<std::string> uuids(const std::string& line) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(line.begin(), line.end(), uuidPattern()), end; it != end; ++it) {
    found.push_back(it->str());
  }
  return found;
}

// The first part of the shown line between its elisions that the answer does not hold after the
// parts before it; nothing when it holds them all, in order.
std::optional<std::string> missingPart(const std::string& shown, const std::string& answer) {
  std::size_t from = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t elision = shown.find(kElided, from);
    const std::string part = shown.substr(from, elision - from);
    at = answer.find(part, at);
    if (at == std::string::npos) return part;
    at += part.size();
    if (elision == std::string::npos) return std::nullopt;
    from = elision + kElided.size();
  }
}

std::string readme() {
  const char* source = std::getenv("KIV_SOURCE_DIR");
  std::ifstream file(std::string(source ? source : ".") + "/README.md");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ReadmeTest, BothSessionsOfRunDrevonAnswerAsShown) {
  const std::vector<Session> shown = sessions(readme());
  ASSERT_EQ(shown.size(), 2u) << "the section's two sessions";
  EXPECT_EQ(shown[0].environment, (std::map<std::string, std::string>{}));
  EXPECT_EQ(shown[1].environment,
            (std::map<std::string, std::string>{{"DREVON_EXPERIMENTAL_INPUT", "1"}}));
  for (std::size_t s = 0; s < shown.size(); ++s) {
    SCOPED_TRACE("session " + std::to_string(s + 1));
    ASSERT_FALSE(shown[s].exchanges.empty());
    harness::Program drevon(harness::ProgramOptions{.environment = shown[s].environment});
    std::map<std::string, std::string> ran;  // the README's ids and this run's
    for (const Exchange& exchange : shown[s].exchanges) {
      std::string request = exchange.request;
      for (const auto& [readmeId, runId] : ran) {
        for (std::size_t at; (at = request.find(readmeId)) != std::string::npos;) {
          request.replace(at, readmeId.size(), runId);
        }
      }
      SCOPED_TRACE(request);
      if (request.starts_with("{\"op\"")) {
        ASSERT_EQ(exchange.replies.size(), 1u);
        const std::string answer = drevon.control(harness::Json::parse(request)).dump();
        EXPECT_EQ(missingPart(exchange.replies[0], answer), std::nullopt);
        continue;
      }
      drevon.writeLine(request);
      for (const std::string& reply : exchange.replies) {
        const std::string line = drevon.readLine().value_or("");
        EXPECT_EQ(masked(line), masked(reply));
        const std::vector<std::string> readmeIds = uuids(reply);
        const std::vector<std::string> runIds = uuids(line);
        if (readmeIds.size() != runIds.size()) continue;
        for (std::size_t i = 0; i < readmeIds.size(); ++i) ran[readmeIds[i]] = runIds[i];
      }
    }
    EXPECT_TRUE(drevon.nothingWaiting()) << "a line the README does not show";
  }
}

}  // namespace
}  // namespace drevon_e2e
