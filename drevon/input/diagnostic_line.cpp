#include "drevon/input/diagnostic_line.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "common/write_all.h"

namespace drevon {

void writeDiagnostic(const common::Json& line) {
  std::optional<std::string> text = common::writeJson(line, common::kDrevonStyle);
  if (!text) return;
  text->push_back('\n');
  (void)common::writeAll(STDERR_FILENO, *text);
}

}  // namespace drevon
