#pragma once

#include <string_view>

// System libraries opened by path and their functions found by name at run time, for calls that
// are private or not linked. The caller casts a found symbol to the function type its service
// header declares.
//
// Thread-safety: may be called from any thread. A library stays open for the life of the
// process.

namespace platform {

// Opens the library at path with immediate binding and local scope. Returns its handle, or
// nullptr when it cannot be opened.
void* openLibrary(std::string_view path);

// The address of the named function in an open library, or nullptr when it has none (or library
// is nullptr).
void* findSymbol(void* library, std::string_view name);

}  // namespace platform
