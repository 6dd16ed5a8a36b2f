/*
 * Gives each keyboard option a fixed number and an int32_t size, and bundles the options in one
 * struct whose defaults make it usable without setup.
 */
#pragma once
// What text fields and text views tell the keyboard, and the range type of their edits.
#include <cstdint>

namespace platform {

enum class KeyboardType : int32_t {
  Default = 0,
  ASCIICapable = 1,
  NumbersAndPunctuation = 2,
  URL = 3,
  NumberPad = 4,
  PhonePad = 5,
  NamePhonePad = 6,
  EmailAddress = 7,
};

enum class ReturnKeyType : int32_t {
  Default = 0,
  Go = 1,
  Google = 2,
  Join = 3,
  Next = 4,
  Route = 5,
  Search = 6,
  Send = 7,
  Yahoo = 8,
  Done = 9,
  EmergencyCall = 10,
};

enum class KeyboardAppearance : int32_t { Default = 0, Alert = 1 };
enum class TextAutocapitalizationType : int32_t {
  None = 0,
  Words = 1,
  Sentences = 2,
  AllCharacters = 3
};
enum class TextAutocorrectionType : int32_t { Default = 0, No = 1, Yes = 2 };

struct TextInputTraits {
  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  KeyboardAppearance keyboardAppearance = KeyboardAppearance::Default;
  TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::None;
  TextAutocorrectionType autocorrectionType = TextAutocorrectionType::Default;
  // Changes drawing only: TextField::drawRect shows bullets, while text() still returns the real
  // characters.
  bool secureTextEntry = false;
  bool enablesReturnKeyAutomatically = false;
};

// A range of UTF-16 code units.
struct TextRange {
  // Length 0 marks an insertion point. The members are signed, so edit methods test for negative
  // values and add the two in 64 bits. In "a" plus an emoji, {1, 2} covers the whole emoji.
  int32_t location = 0;
  int32_t length = 0;
  bool operator==(const TextRange&) const = default;
};

}  // namespace platform
