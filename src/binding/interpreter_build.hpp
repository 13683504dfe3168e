// Which kind of CPython build has loaded the module.
//
// A free-threaded CPython lays out every object's header differently from
// the build that the module is compiled for, so the module must find out
// before it touches any object: from the version text, a plain C string.
#pragma once

#include <string_view>

namespace quobble::binding {

// Whether `version`, the text of Py_GetVersion() (as in sys.version), names
// a free-threaded build: "3.13.0 experimental free-threading build (main,
// ...)", "3.14.0 free-threading build (main, ...)".
constexpr bool is_free_threaded_version(std::string_view version) noexcept {
  const std::string_view release = version.substr(0, version.find('('));
  return release.find("free-threading build") != std::string_view::npos;
}

inline constexpr const char* free_threaded_refusal =
    "quobble does not support free-threaded CPython yet; "
    "use the standard build with the GIL (python3.13, not python3.13t)";

}  // namespace quobble::binding
