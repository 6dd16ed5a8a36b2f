#pragma once
// The one error that the script machine and its natives raise: hostile or broken bytecode, a
// limit reached. Caught only at the engine's call boundary, which logs it and answers nil.
#include <stdexcept>
#include <string>

namespace ombrix {

class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace ombrix
