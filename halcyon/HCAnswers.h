#pragma once
// The answers of Halcyon's command set: what its commands send back to the page through the
// bridge. A command that answers takes a callback statement with placeholders; only "%s"
// (a quoted, escaped text), "%d", "%qi", "%f" and "%%" are filled, any other "%" sequence is
// left as written. A text answer (the rows of a statement, a setting, a file, a property) is
// built in the characters the page is sent, counted and reserved as it grows
// (HCAnswerCharge), and cut at kMaxAnswerBytes or at Halcyon's time for one call: the
// callback then gets kAnswerTooLarge in place of the text, never a part.
//
// Threads: the main thread (checked where an answer is sent; the static helpers on any).
// Ownership: a member of the command set (JavascriptBridgeDelegate), which gives it the bridge.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class JavascriptBridge;

// What an answer holds while it is built and handed to the page: reserved on Halcyon's
// allowance (three copies at two bytes a character) and given back when it ends; it also
// ends the answer once Halcyon's time for one call, taken when it starts, is used, counting
// ahead what handing the answer's characters to the page will take.
class HCAnswerCharge {
 public:
  // What handing one character of an answer to the page costs the turn once it is built (the
  // callback filled, the statement made, the page's engine reading it as a string). Measured
  // on a shared 8-core machine at a load of 20-25 (December 2026): 1.5 million characters in
  // 10-30 ms, 2 million in 0.15-0.35 s, 2.5 million in 0.2-0.45 s (the engine slows, unevenly,
  // past about 1.5 million): counted so that about 1.5 million pass in one call.
  static constexpr double kSecondsPerCharacterHandedOver = 120e-9;

  HCAnswerCharge();
  ~HCAnswerCharge();
  HCAnswerCharge(const HCAnswerCharge&) = delete;
  HCAnswerCharge& operator=(const HCAnswerCharge&) = delete;
  // Covers an answer of `units` characters; false when the allowance has no room or the time
  // is used, the answer's handing over included.
  bool cover(size_t units);

 private:
  uint64_t reserved_ = 0;
  double start_, time_;
};

class HCAnswers {
 public:
  // The most a text answer may take, as the statement the page is sent (two bytes a
  // character): past it, or past Halcyon's time for one call, the callback gets
  // kAnswerTooLarge in place of the text.
  static constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;
  static constexpr char16_t kAnswerTooLarge[] = u"{error:\"The answer passes its budget.\"}";

  void setBridge(JavascriptBridge* bridge) { bridge_ = bridge; }
  JavascriptBridge* bridge() const { return bridge_; }
  // The page shown now, and whether it is still the one shown: an answer that comes turns
  // after its command is sent only to the page that asked (dropped once another has loaded).
  uint64_t page() const;
  bool showsPage(uint64_t page) const;

  // A text answer longer than this goes to the page in pieces over turns (see answerQuoted).
  static constexpr size_t kAnswerPieceCharacters = 64 * 1024;

  // The callback filled from the values, sent to the page; nothing without a bridge or a
  // callback text.
  void answer(const platform::Value& callback, const platform::Array& values);
  // The callback filled with one text, already escaped and between double quotes. A long one
  // is handed to the page in pieces, a few a turn (JavascriptBridge::kCharactersPerTurn), into
  // a page variable the filled callback then reads in the text's place: the page's engine
  // reads a statement whole, and one of megabytes would hold the turn.
  void answerQuoted(const platform::Value& callback, platform::String quoted);
  // Where a piece of an escaped text may end at or before `want` (past `from`): never inside
  // an escape nor between the two halves of a character.
  static size_t pieceEnd(platform::StringView text, size_t from, size_t want);
  // The page's own statement (a text value) sent back as it is.
  void statement(const platform::Value& text);
  // A statement of the command set's own.
  void send(const platform::String& script);
  // The text, escaped and quoted, within the answer's budget; else the page is told.
  void answerText(const platform::Value& callback, const platform::String& text,
                  platform::StringView what);
  void answerTooLarge(const platform::Value& callback, platform::StringView what);

  // The callback with its placeholders filled from the values in order (see above).
  static platform::String fillCallback(platform::StringView callback,
                                       const platform::Array& values);
  // A text answer: the value escaped and put between double quotes.
  static platform::Value quoted(const platform::String& text);
  // Characters an answer to this callback may take.
  static size_t answerUnitsLeft(const platform::Value& callback);
  // Appends the text escaped `levels` times (each as a text answer escapes) while `out` stays
  // within `maxUnits` characters and the charge covers it; false, having appended a part,
  // when it would pass either.
  static bool appendEscaped(platform::String& out, platform::StringView text, int levels,
                            size_t maxUnits, HCAnswerCharge& charge);
  // Appends one row of a statement's rows as JSON, escaped as a text answer is (after a comma
  // unless it is the first), within `maxUnits` characters of `out` and the charge; false,
  // having appended a part, when it would pass either.
  static bool appendEscapedRow(platform::String& out, const platform::Array& row, bool first,
                               size_t maxUnits, HCAnswerCharge& charge);

 private:
  JavascriptBridge* bridge_ = nullptr;
};

}  // namespace ombrix
