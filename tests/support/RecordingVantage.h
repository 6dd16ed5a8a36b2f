/*
 * Collects session keys and logged errors as UTF-8 strings in a nested client registered as the
 * shared analytics reporter. The reporting calls and the two readers take the same mutex, so
 * reports may arrive from another thread while a test reads. The readers hand back copies, which
 * later reports do not change.
 */
#pragma once
// An analytics client that records what it is asked, installed for the lifetime of the object
// (the do-nothing client comes back afterwards).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/AnalyticsReporter.h"

namespace testsupport {

class RecordingVantage {
 public:
  struct Error {
    std::string name;
    std::string message;
    // The exception's name and reason when one was given.
    std::optional<std::pair<std::string, std::string>> exception;
  };

  RecordingVantage() : client_(std::make_shared<Client>()) {
    ombrix::AnalyticsReporter::setShared(client_);
  }
  // Clears the shared client rather than putting back an earlier one, so two recorders with
  // overlapping lifetimes do not stack.
  ~RecordingVantage() { ombrix::AnalyticsReporter::setShared(nullptr); }
  RecordingVantage(const RecordingVantage&) = delete;
  RecordingVantage& operator=(const RecordingVantage&) = delete;

  std::vector<std::string> sessions() const {
    std::lock_guard lock(client_->mutex);
    return client_->sessions;
  }
  std::vector<Error> errors() const {
    std::lock_guard lock(client_->mutex);
    return client_->errors;
  }

 private:
  struct Client : ombrix::AnalyticsReporter {
    void startSession(const platform::String& key) override {
      std::lock_guard lock(mutex);
      sessions.push_back(platform::toUtf8(key));
    }
    void logError(const platform::String& name, const platform::String& message,
                  const platform::Exception* exception) override {
      std::lock_guard lock(mutex);
      Error e{platform::toUtf8(name), platform::toUtf8(message), std::nullopt};
      // A null exception leaves the optional empty, which tells it apart from an exception whose
      // name and reason are empty texts.
      if (exception)
        e.exception.emplace(platform::toUtf8(exception->name()),
                            platform::toUtf8(exception->reason()));
      errors.push_back(std::move(e));
    }
    mutable std::mutex mutex;
    std::vector<std::string> sessions;
    std::vector<Error> errors;
  };
  std::shared_ptr<Client> client_;
};

}  // namespace testsupport
