#pragma once
// The offer SDK's levelled log: 2 set-up problems, 3 errors, 4 trace, 5 ad page progress. A
// line is printed on the console when its level is at most the threshold (3 at start):
// "[Log Level: <level>]; " and the message.
//
// The format is checked at compile time to be a literal of the code (RUVLogFormat cannot be
// made from run-time text), so a server's text only ever enters as an argument ("%@") and
// its "%" signs are never read as conversions.
// Threads: any thread; the threshold is an atomic.
#include <cstdint>
#include <memory>

#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"

namespace ombrix {

class RUVLogFormat {
 public:
  template <size_t N>
  consteval RUVLogFormat(const char (&text)[N]) : text_(text) {}  // NOLINT: literals only
  const char* text() const { return text_; }

 private:
  const char* text_;
};

class RUVLog {
 public:
  static constexpr int32_t kDefaultThreshold = 3;

  static void setLogThreshold(int32_t threshold);
  static int32_t logThreshold();

  template <class... Args>
  static void logWithLevel(int32_t level, RUVLogFormat format, const Args&... args) {
    if (level > logThreshold()) return;
    print(level, platform::format(format.text(), args...));
  }

 private:
  static void print(int32_t level, const platform::String& message);
};

// A model's goodbye line, logged at level 4 when the model goes. Copies of a model share it,
// as references shared the one object on the device, so it is logged once per model, when its
// last copy goes; a moved-from model has none.
class RUVDeallocNote {
 public:
  explicit RUVDeallocNote(RUVLogFormat line) : note_(std::make_shared<Note>(line)) {}

 private:
  struct Note {
    explicit Note(RUVLogFormat text) : line(text) {}
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
    ~Note() { RUVLog::logWithLevel(4, line); }
    RUVLogFormat line;
  };
  std::shared_ptr<Note> note_;
};

}  // namespace ombrix
