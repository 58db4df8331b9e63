#include "common/uuid.h"

#include <uuid/uuid.h>

namespace common {

std::string uuidString() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return std::string(text, 36);
}

}  // namespace common
