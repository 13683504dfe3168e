// Which kind of CPython build has loaded the module, and which release.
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

// Whether `version`, the text of Py_GetVersion(), names release
// `major`.`minor` or a later one: "3.13.0 (main, ...)", "3.15.0a1 ...".
// False where the text does not start with a release number.
constexpr bool is_release_at_least(std::string_view version, int major, int minor) noexcept {
  // The number at the start of `version`, taken off it; -1 where there is
  // none. It stops growing at a million, which no release reaches.
  const auto take_number = [&version] {
    int number = -1;
    while (!version.empty() && version.front() >= '0' && version.front() <= '9') {
      if (number < 1'000'000) number = (number < 0 ? 0 : number * 10) + (version.front() - '0');
      version.remove_prefix(1);
    }
    return number;
  };
  const int found_major = take_number();
  if (found_major < 0 || !version.starts_with('.')) return false;
  version.remove_prefix(1);
  const int found_minor = take_number();
  if (found_minor < 0) return false;
  return found_major != major ? found_major > major : found_minor >= minor;
}

// What the abi3 binary says inside a free-threaded CPython: 3.13t and 3.14t
// have no stable ABI at all; 3.15t and later load the abi3t binary.
inline constexpr const char* free_threaded_refusal =
    "quobble does not support free-threaded CPython before 3.15; "
    "use python3.15t or later, or the standard build with the GIL (python3.13, not python3.13t)";
inline constexpr const char* abi3t_needed =
    "this quobble binary is the abi3 one, which free-threaded CPython cannot load; "
    "3.15t and later need the abi3t binary, quobble.abi3t.so (the cp315-abi3.abi3t wheel)";

// The refusal for the free-threaded CPython of `version` (the text of
// Py_GetVersion()).
constexpr const char* free_threaded_refusal_for(std::string_view version) noexcept {
  return is_release_at_least(version, 3, 15) ? abi3t_needed : free_threaded_refusal;
}

}  // namespace quobble::binding
