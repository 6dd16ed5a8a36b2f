#include "halcyon/HCAnswers.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "halcyon/HCLog.h"
#include "halcyon/HCValues.h"
#include "halcyon/JSON.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;

String HCAnswers::fillCallback(platform::StringView callback, const Array& values) {
  // Made once at its length: an answer may be megabytes, and each copy of it costs the turn.
  size_t length = callback.size() + 64;
  for (const Value& value : values)
    if (value.isString()) length += value.string().size();
  String out;
  out.reserve(length);
  size_t next = 0;
  for (size_t i = 0; i < callback.size(); ++i) {
    const char16_t c = callback[i];
    if (c != u'%' || i + 1 >= callback.size()) {
      out += c;
      continue;
    }
    const char16_t k = callback[i + 1];
    if (k == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    const bool isQuad = k == u'q' && i + 2 < callback.size() && callback[i + 2] == u'i';
    if ((k != u's' && k != u'd' && k != u'f' && !isQuad) || next >= values.size()) {
      out += c;  // not a placeholder this host fills: left as written
      continue;
    }
    const Value& value = values[next++];
    if (k == u's') {
      if (value.isString())
        out += value.string();
      else
        out += hcTextValue(value);
    } else if (k == u'd') {
      out += platform::format("%d", static_cast<int32_t>(hcLongLongValue(value)));
    } else if (k == u'f') {
      out += platform::format("%f", hcDoubleValue(value));
    } else {
      out += platform::format("%lld", static_cast<long long>(hcLongLongValue(value)));
    }
    i += isQuad ? 2 : 1;
  }
  return out;
}

Value HCAnswers::quoted(const String& text) {
  return Value(u"\"" + JSON::stringByEscapingCharacters(text) + u"\"");
}

uint64_t HCAnswers::page() const {
  return bridge_ ? bridge_->pageSerial() : 0;
}

bool HCAnswers::showsPage(uint64_t page) const {
  return bridge_ && bridge_->pageSerial() == page;
}

void HCAnswers::answer(const Value& callback, const Array& values) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!bridge_ || !callback.isString()) return;
  bridge_->sendJavascriptCommand(fillCallback(callback.string(), values));
}

size_t HCAnswers::pieceEnd(platform::StringView text, size_t from, size_t want) {
  // Whether text[at] begins an escape: a backslash after an even run of them.
  const auto escapes = [&](size_t at) {
    size_t run = 0;
    while (at - run > from && text[at - run - 1] == u'\\') ++run;
    return text[at] == u'\\' && run % 2 == 0;
  };
  size_t end = want;
  for (size_t back = 1; back <= 6 && back <= end - from; ++back) {
    const size_t at = end - back;
    // An escape that began here and runs past the end: \x, or \uXXXX.
    if (escapes(at) && (back == 1 || (back <= 5 && at + 1 < text.size() && text[at + 1] == u'u'))) {
      end = at;
      break;
    }
  }
  if (end > from && end < text.size() && (text[end - 1] & 0xFC00) == 0xD800 &&
      (text[end] & 0xFC00) == 0xDC00)
    --end;
  return end > from ? end : want;
}

void HCAnswers::answerQuoted(const Value& callback, String quoted) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!bridge_ || !callback.isString()) return;
  if (quoted.size() <= kAnswerPieceCharacters || quoted.size() < 2 || quoted.front() != u'"' ||
      quoted.back() != u'"') {
    answer(callback, {Value(std::move(quoted))});
    return;
  }
  constexpr platform::StringView kHeld = u"window.__halcyonAnswer";
  std::vector<String> statements;
  const size_t last = quoted.size() - 1;  // the closing quote
  for (size_t at = 1; at < last;) {
    const size_t end = pieceEnd(quoted, at, std::min(last, at + kAnswerPieceCharacters));
    String statement(kHeld);
    statement += at == 1 ? u" = [\"" : u".push(\"";
    statement.append(quoted, at, end - at);
    statement += at == 1 ? u"\"]" : u"\")";
    statements.push_back(std::move(statement));
    at = end;
  }
  quoted = String();
  statements.push_back(
      fillCallback(callback.string(), {Value(u"(" + String(kHeld) + u".join(\"\"))")}));
  statements.push_back(u"delete " + String(kHeld));
  bridge_->sendJavascriptCommandsOverTurns(std::move(statements));
}

void HCAnswers::statement(const Value& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (bridge_ && text.isString()) bridge_->sendJavascriptCommand(text.string());
}

void HCAnswers::send(const String& script) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (bridge_) bridge_->sendJavascriptCommand(script);
}

HCAnswerCharge::HCAnswerCharge()
    : start_(platform::Clock::shared().monotonic()), time_(halcyonAllowance().timeForOneCall()) {}

HCAnswerCharge::~HCAnswerCharge() {
  if (reserved_) halcyonAllowance().releaseMemory(reserved_);
}

bool HCAnswerCharge::cover(size_t units) {
  // Reserved ahead in steps, for the three copies the page is given (the answer, the filled
  // callback, the statement around it) at two bytes a character.
  constexpr uint64_t kStep = 256 * 1024;
  const uint64_t needed = uint64_t(units) * 2 * 3;
  while (reserved_ < needed) {
    if (!halcyonAllowance().reserveMemory(kStep)) return false;
    reserved_ += kStep;
  }
  // Handing the answer over is one call that cannot be cut: it is counted before it is made.
  return platform::Clock::shared().monotonic() - start_ +
             static_cast<double>(units) * kSecondsPerCharacterHandedOver <=
         time_;
}

// Escaping is per character, so a long text is escaped a piece at a time and never held more
// than a piece ahead (a control character becomes six, and seven escaped twice).
bool HCAnswers::appendEscaped(String& out, platform::StringView text, int levels, size_t maxUnits,
                              HCAnswerCharge& charge) {
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    String piece(text.substr(at, kPiece));
    for (int i = 0; i < levels; ++i) piece = JSON::stringByEscapingCharacters(piece);
    if (piece.size() > maxUnits - std::min(maxUnits, out.size())) return false;
    // A long answer has room made once for the most it may take, not copied as it doubles.
    if (out.size() + piece.size() > out.capacity() && out.capacity() >= 64 * 1024)
      out.reserve(maxUnits);
    out += piece;
    if (!charge.cover(out.size())) return false;
  }
  return true;
}

bool HCAnswers::appendEscapedRow(String& out, const Array& row, bool first, size_t maxUnits,
                                 HCAnswerCharge& charge) {
  const auto put = [&](platform::StringView text, int levels) {
    return appendEscaped(out, text, levels, maxUnits, charge);
  };
  if (!first && !put(u",", 0)) return false;
  if (!put(u"[", 0)) return false;
  for (size_t v = 0; v < row.size(); ++v) {
    if (v > 0 && !put(u",", 0)) return false;
    const Value& value = row[v];
    if (value.isString()) {
      // The JSON string, then escaped again as the text answer it is part of.
      if (!put(u"\\\"", 0) || !put(value.string(), 2) || !put(u"\\\"", 0)) return false;
    } else {
      JSON writer;
      writer.addObject(value);
      if (!put(writer.string(), 1)) return false;
    }
  }
  return put(u"]", 0);
}

size_t HCAnswers::answerUnitsLeft(const Value& callback) {
  // The statement sent is the callback with the answer in it, two bytes a character.
  const size_t callbackUnits = callback.isString() ? callback.string().size() : 0;
  return kMaxAnswerBytes / 2 - std::min(kMaxAnswerBytes / 2, callbackUnits + 2);
}

void HCAnswers::answerTooLarge(const Value& callback, platform::StringView what) {
  OMBRIX_CHECK_MAIN_THREAD();
  HCLogOutside("The answer to '%@' passes its budget (%zu bytes, or its time); the page is told.",
               HCLogShort(what), kMaxAnswerBytes);
  answer(callback, {Value(u"\"" + JSON::stringByEscapingCharacters(kAnswerTooLarge) + u"\"")});
}

void HCAnswers::answerText(const Value& callback, const String& text, platform::StringView what) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!bridge_ || !callback.isString()) return;
  HCAnswerCharge charge;
  String out = u"\"";
  if (appendEscaped(out, text, 1, answerUnitsLeft(callback), charge)) {
    out += u'"';
    answerQuoted(callback, std::move(out));
  } else {
    out.clear();
    answerTooLarge(callback, what);
  }
}

}  // namespace ombrix
