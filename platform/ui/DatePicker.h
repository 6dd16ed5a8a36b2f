#pragma once
// The date picker: a mode, a date (seconds since 1970) within an optional range, and the
// calendar its wheels show the date in. Code sets the date silently; a turn of the wheels
// (pickDate, what tests drive) sets it and sends the value-changed event. Drawn as the three
// wheels of month, day and year with the chosen row in a band across the middle.
#include <cstdint>
#include <optional>

#include "platform/foundation/Calendar.h"
#include "platform/ui/Control.h"

namespace platform {

enum class DatePickerMode : int32_t { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control {
 public:
  static constexpr float kWidth = 320;
  static constexpr float kHeight = 216;

  explicit DatePicker(const Rect& frame = Rect(0, 0, kWidth, kHeight));
  const char* className() const override { return "DatePicker"; }

  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode mode);
  double date() const { return date_; }
  // Held to the range; no event.
  void setDate(double date, bool animated = false);
  const std::optional<double>& minimumDate() const { return minimumDate_; }
  void setMinimumDate(std::optional<double> date);
  const std::optional<double>& maximumDate() const { return maximumDate_; }
  void setMaximumDate(std::optional<double> date);
  const Calendar& calendar() const { return calendar_; }
  void setCalendar(Calendar calendar);

  // The user turned the wheels to the date: it is held to the range, and the value-changed
  // event follows when the date changed.
  void pickDate(double date);

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  double clamped(double date) const;

  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  double date_ = 0;
  std::optional<double> minimumDate_, maximumDate_;
  Calendar calendar_;
};

}  // namespace platform
