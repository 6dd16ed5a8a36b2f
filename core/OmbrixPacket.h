#pragma once
// An outgoing packet under construction: an array whose element 0 is the command number,
// followed by the command's arguments. Handed to OmbrixAppDelegate::sendPacket, which holds
// it back until sign-in when requireLogin() is set (the default).
#include <cstdint>
#include <initializer_list>

#include "platform/foundation/Format.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class OmbrixPacket {
 public:
  // An empty packet that requires sign-in.
  OmbrixPacket();
  // A packet whose element 0 is the command number.
  explicit OmbrixPacket(int32_t cmd);
  static OmbrixPacket create(int32_t cmd) { return OmbrixPacket(cmd); }

  void addInt(int32_t value);
  // Absent is appended as the null object.
  void addObject(platform::Value object);
  // Appends each object in order, up to the first absent one (the end of the list).
  void addObjects(std::initializer_list<platform::Value> objects);
  template <class Fmt, class... Args>
  void addStringWithFormat(const Fmt& fmt, const Args&... args) {
    addObject(platform::format(fmt, args...));
  }

  int32_t count() const { return static_cast<int32_t>(array_.count()); }
  // The elements, always an array value.
  const platform::Value& array() const { return array_; }

  bool requireLogin() const { return requireLogin_; }
  void setRequireLogin(bool requireLogin) { requireLogin_ = requireLogin; }

 private:
  platform::Value array_;
  bool requireLogin_ = true;
};

}  // namespace ombrix
