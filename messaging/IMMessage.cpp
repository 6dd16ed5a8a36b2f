/*
 * Turns message text into the token list that a message view lays out. The text is searched for
 * each emoticon code, the matches are put in order of position, and the gaps between them become
 * text runs. Tokens are appended, so a message can be put together from several calls.
 */
#include "messaging/IMMessage.h"

#include <algorithm>

#include "messaging/OMXEmoticonPanelView.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringCase.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::String;

void IMMessage::addToken(IMToken token) {
  // get_if gives null for a token of another type, so text, colours and resets pass both checks.
  if (const auto* font = std::get_if<platform::FontPtr>(&token); font && !*font) return;
  if (const auto* image = std::get_if<platform::ImagePtr>(&token); image && !*image) return;
  tokens_.push_back(std::move(token));
}

void IMMessage::appendMessage(const String& text) {
  extractTokens(text, tokens_);
}

namespace {

// A piece of the text, in UTF-16 units.
struct ChatSegment {
  int32_t start;
  int32_t length;
  int32_t emoticon;  // the code's index, or -1 for a text run
};

// Case-insensitive literal search from `from`; npos when not found.
size_t findFolded(const String& foldedText, const String& foldedCode, size_t from) {
  return foldedText.find(foldedCode, from);
}

}  // namespace

void IMMessage::extractTokens(const String& text, IMTokens& container) {
  if (text.empty()) return;
  // The codes are ASCII; folding the text unit by unit keeps positions where they are.
  String folded = text;
  // Only A to Z change (65 becomes 97), one unit for one, so a position found here also holds in
  // the original text, from which the runs are cut with their case kept.
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  std::vector<ChatSegment> segments;
  const std::vector<String>& codes = OMXEmoticonPanelView::emoticonTextList();
  for (size_t index = 0; index < codes.size(); ++index) {
    String code = codes[index];
    for (char16_t& c : code)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    // The next search starts past the match, so matches of one code do not overlap each other;
    // this needs codes that are not empty.
    for (size_t at = findFolded(folded, code, 0); at != String::npos;
         at = findFolded(folded, code, at + code.size()))
      segments.push_back({static_cast<int32_t>(at), static_cast<int32_t>(code.size()),
                          static_cast<int32_t>(index)});
  }
  // Matches were gathered code by code, not by position. Equal starts keep the order of the code
  // list.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const ChatSegment& a, const ChatSegment& b) { return a.start < b.start; });
  std::vector<ChatSegment> all;
  int32_t previousEnd = 0;
  // For "hi :) yo" with ":)" at index 4, the match is {3, 2, 4}; the pieces become {0, 3, -1}, {3,
  // 2, 4} and, from the tail below, {5, 3, -1}.
  for (const ChatSegment& s : segments) {
    if (previousEnd < s.start) all.push_back({previousEnd, s.start - previousEnd, -1});
    all.push_back(s);
    previousEnd = s.start + s.length;
  }
  const int32_t size = static_cast<int32_t>(text.size());
  if (previousEnd < size) all.push_back({previousEnd, size - previousEnd, -1});
  std::stable_sort(all.begin(), all.end(),
                   [](const ChatSegment& a, const ChatSegment& b) { return a.start < b.start; });
  for (const ChatSegment& s : all) {
    // A code whose image is null adds no token, so the container gets no null image.
    if (s.emoticon < 0) {
      container.emplace_back(
          text.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length)));
    } else if (platform::ImagePtr image =
                   OmbrixWidget::imageFromResource(platform::format(u"e%d", s.emoticon), true)) {
      container.emplace_back(std::move(image));
    }
  }
}

}  // namespace ombrix
