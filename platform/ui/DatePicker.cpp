/*
 * Holds a date in seconds between optional limits and draws it as three text columns. Every change
 * of date goes through clamped; setDate and the limit setters stay silent, while pickDate also
 * sends ValueChanged. The calendar is consulted only when drawing, to split the seconds into
 * month, day and year.
 */
#include "platform/ui/DatePicker.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

namespace {

constexpr std::array<const char16_t*, 12> kPickerMonths = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr float kPickerRowHeight = 44;

}  // namespace

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(Clock::shared().now()) {
  setBackgroundColor(Color::grey(0.85f));
}

void DatePicker::setDatePickerMode(DatePickerMode mode) {
  OMBRIX_CHECK_MAIN_THREAD();
  mode_ = mode;
  setNeedsDisplay();
}

// The maximum is applied last, so it wins if the limits cross: with minimum 200 and maximum 100, a
// date of 150 becomes 200 and then 100.
double DatePicker::clamped(double date) const {
  if (minimumDate_ && date < *minimumDate_) date = *minimumDate_;
  if (maximumDate_ && date > *maximumDate_) date = *maximumDate_;
  return date;
}

// The wheels stop at once here, animated or not.
void DatePicker::setDate(double date, bool /*animated*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  date_ = clamped(date);
  setNeedsDisplay();
}

void DatePicker::setMinimumDate(std::optional<double> date) {
  // The limit is stored first because clamped reads it. An empty value lifts the limit and leaves
  // the date where it is.
  minimumDate_ = date;
  date_ = clamped(date_);
}

void DatePicker::setMaximumDate(std::optional<double> date) {
  maximumDate_ = date;
  date_ = clamped(date_);
}

void DatePicker::setCalendar(Calendar calendar) {
  calendar_ = std::move(calendar);
  setNeedsDisplay();
}

void DatePicker::pickDate(double date) {
  OMBRIX_CHECK_MAIN_THREAD();
  const double picked = clamped(date);
  // Compares the held value, not the requested one: at a maximum of 100, picking 150 gives 100
  // again and sends no event.
  if (picked == date_) return;
  date_ = picked;
  setNeedsDisplay();
  // Sent last, so actions that read date() get the new value.
  sendActionsForControlEvents(ControlEvents::ValueChanged);
}

Size DatePicker::sizeThatFits(Size) const {
  return {kWidth, kHeight};
}

void DatePicker::drawRect(GraphicsContext& context, const Rect& /*rect*/) {
  const Rect b = bounds();
  // Centres the band on a whole coordinate: a height of 216 gives (216 - 44) / 2 = 86.
  const float bandTop = std::floor((b.size.height - kPickerRowHeight) / 2);
  context.setFillColor(Color::white());
  context.fillRect(Rect(8, 8, b.size.width - 16, b.size.height - 16));
  context.setFillColor(Color::rgb(0.8f, 0.85f, 0.95f));
  context.fillRect(Rect(8, bandTop, b.size.width - 16, kPickerRowHeight));
  // Months count from 1 while kPickerMonths starts at 0, hence the minus one below; the calendar
  // must return a month from 1 to 12.
  const DateComponents c = calendar_.components(date_);
  FontPtr font = Font::boldSystemFont(20);
  // Without a font the panel and band are still drawn, just without text.
  if (!font) return;
  // Month, day and year wheels: the chosen row in the band.
  const std::array<String, 3> texts = {kPickerMonths[static_cast<size_t>(c.month - 1)],
                                       format(u"%d", c.day), format(u"%d", c.year)};
  // Column edges at 50% and 70% of the inner width. A width of 320 leaves 304, giving edges 8,
  // 160, 220.8 and 312.
  const std::array<float, 4> columns = {8, 8 + (b.size.width - 16) * 0.5f,
                                        8 + (b.size.width - 16) * 0.7f, b.size.width - 8};
  context.setFillColor(Color::black());
  for (size_t i = 0; i < texts.size(); ++i)
    drawInRect(
        context, texts[i],
        Rect(columns[i] + 6, bandTop + 10, columns[i + 1] - columns[i] - 12, kPickerRowHeight - 10),
        *font, LineBreakMode::TailTruncation, i == 0 ? TextAlignment::Left : TextAlignment::Center);
}

}  // namespace platform
