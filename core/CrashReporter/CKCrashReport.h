/*
 * Defines the read-only view of a decoded crash log: one CKCrashReport that owns a small value
 * object for each section, thread and image. CKCrashReport::create is the way in, filling the
 * parts and handing out the report only when the required ones are there. Callers then read
 * through const accessors, and imageForAddress links a frame's instruction pointer to the image
 * around it. The references and pointers handed out lead into the report, so they must not outlive
 * it.
 */
#pragma once
// The crash log reader: turns the bytes of a crash log (CKCrashLogWriter.h) into read-only
// objects. The message is unpacked by protobuf-c from CrashReport.proto; every field that a
// log always carries is checked here, each with its own error.
//
// A log is at most 64 KiB when written; input past 1 MiB is refused before unpacking, since
// the unpacked objects take many times the bytes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"

namespace ombrix {

// Operating system and architecture stay plain numbers, to be compared with the enumerations in
// CKCrashLogWriter.h: operating system 3 is Linux, architecture 5 is ARM64. A number without a
// name there is kept as well, so code that switches on them needs a default case.
class CKCrashReportSystemInfo {
 public:
  using Date = std::chrono::system_clock::time_point;
  CKCrashReportSystemInfo(int32_t operatingSystem, platform::String operatingSystemVersion,
                          int32_t architecture, std::optional<Date> timestamp)
      : operatingSystem_(operatingSystem),
        operatingSystemVersion_(std::move(operatingSystemVersion)),
        architecture_(architecture),
        timestamp_(timestamp) {}
  int32_t operatingSystem() const { return operatingSystem_; }
  const platform::String& operatingSystemVersion() const { return operatingSystemVersion_; }
  int32_t architecture() const { return architecture_; }
  // Absent when the log's timestamp is 0.
  const std::optional<Date>& timestamp() const { return timestamp_; }

 private:
  int32_t operatingSystem_;
  platform::String operatingSystemVersion_;
  int32_t architecture_;
  std::optional<Date> timestamp_;
};

// create rejects a log where either text is missing but does not test for an empty one, so callers
// must expect empty strings.
class CKCrashReportApplicationInfo {
 public:
  CKCrashReportApplicationInfo(platform::String applicationIdentifier,
                               platform::String applicationVersion)
      : applicationIdentifier_(std::move(applicationIdentifier)),
        applicationVersion_(std::move(applicationVersion)) {}
  const platform::String& applicationIdentifier() const { return applicationIdentifier_; }
  const platform::String& applicationVersion() const { return applicationVersion_; }

 private:
  platform::String applicationIdentifier_;
  platform::String applicationVersion_;
};

class CKCrashReportSignalInfo {
 public:
  CKCrashReportSignalInfo(platform::String name, platform::String code, uint64_t address)
      : name_(std::move(name)), code_(std::move(code)), address_(address) {}
  const platform::String& name() const { return name_; }
  const platform::String& code() const { return code_; }
  uint64_t address() const { return address_; }

 private:
  platform::String name_;
  platform::String code_;
  uint64_t address_;
};

// Exists only for a log with an exception section, and create then requires both texts.
class CKCrashReportExceptionInfo {
 public:
  CKCrashReportExceptionInfo(platform::String exceptionName, platform::String exceptionReason)
      : exceptionName_(std::move(exceptionName)), exceptionReason_(std::move(exceptionReason)) {}
  const platform::String& exceptionName() const { return exceptionName_; }
  const platform::String& exceptionReason() const { return exceptionReason_; }

 private:
  platform::String exceptionName_;
  platform::String exceptionReason_;
};

// Holds the bare address from the log, with no symbol or image attached; pass it to the report's
// imageForAddress to find the image.
class CKCrashReportStackFrameInfo {
 public:
  explicit CKCrashReportStackFrameInfo(uint64_t instructionPointer)
      : instructionPointer_(instructionPointer) {}
  uint64_t instructionPointer() const { return instructionPointer_; }

 private:
  uint64_t instructionPointer_;
};

class CKCrashReportRegisterInfo {
 public:
  CKCrashReportRegisterInfo(platform::String registerName, uint64_t registerValue)
      : registerName_(std::move(registerName)), registerValue_(registerValue) {}
  const platform::String& registerName() const { return registerName_; }
  uint64_t registerValue() const { return registerValue_; }

 private:
  platform::String registerName_;
  uint64_t registerValue_;
};

// Either list may be empty, as create does not ask for frames or registers, so test before taking
// the first frame. The crashed flag is taken from the log as it is and create does not count the
// threads that set it, so a search for the crashed thread must allow for finding none.
class CKCrashReportThreadInfo {
 public:
  CKCrashReportThreadInfo(int32_t threadNumber,
                          std::vector<CKCrashReportStackFrameInfo> stackFrames, bool crashed,
                          std::vector<CKCrashReportRegisterInfo> registers)
      : threadNumber_(threadNumber),
        stackFrames_(std::move(stackFrames)),
        crashed_(crashed),
        registers_(std::move(registers)) {}
  int32_t threadNumber() const { return threadNumber_; }
  const std::vector<CKCrashReportStackFrameInfo>& stackFrames() const { return stackFrames_; }
  bool crashed() const { return crashed_; }
  const std::vector<CKCrashReportRegisterInfo>& registers() const { return registers_; }

 private:
  int32_t threadNumber_;
  std::vector<CKCrashReportStackFrameInfo> stackFrames_;
  bool crashed_;
  std::vector<CKCrashReportRegisterInfo> registers_;
};

class CKCrashReportBinaryImageInfo {
 public:
  // A UUID, when given, is 32 lower-case hexadecimal digits.
  CKCrashReportBinaryImageInfo(uint64_t imageBaseAddress, uint64_t imageSize,
                               platform::String imageName,
                               std::optional<platform::String> imageUUID)
      : imageBaseAddress_(imageBaseAddress),
        imageSize_(imageSize),
        imageName_(std::move(imageName)),
        imageUUID_(std::move(imageUUID)) {}
  uint64_t imageBaseAddress() const { return imageBaseAddress_; }
  uint64_t imageSize() const { return imageSize_; }
  const platform::String& imageName() const { return imageName_; }
  // Ask this before dereferencing imageUUID(): an image whose log record has no UUID, or an empty
  // one, is still listed, with the optional empty.
  bool hasImageUUID() const { return imageUUID_.has_value(); }
  const std::optional<platform::String>& imageUUID() const { return imageUUID_; }

 private:
  uint64_t imageBaseAddress_;
  uint64_t imageSize_;
  platform::String imageName_;
  std::optional<platform::String> imageUUID_;
};

// The constructor is private and there are no setters, so create does all the filling. The vectors
// do not grow afterwards, which keeps a pointer from imageForAddress good while the report lives
// unchanged.
class CKCrashReport {
 public:
  // Largest input the reader unpacks.
  static constexpr size_t kMaxInput = 1024 * 1024;

  // The report, or null with an error of CKCrashReporterErrorDomain, code 2 (an invalid
  // crash report), the reason as its description.
  static std::unique_ptr<CKCrashReport> create(const platform::Data& data,
                                               platform::Error* error = nullptr);

  // This and the next two accessors dereference without a test. That holds because create fills
  // all three sections, or fails, before a caller sees the report; another way of building one
  // must do the same.
  const CKCrashReportSystemInfo& systemInfo() const { return *systemInfo_; }
  const CKCrashReportApplicationInfo& applicationInfo() const { return *applicationInfo_; }
  const CKCrashReportSignalInfo& signalInfo() const { return *signalInfo_; }
  const std::vector<CKCrashReportThreadInfo>& threads() const { return threads_; }
  const std::vector<CKCrashReportBinaryImageInfo>& images() const { return images_; }
  // Null when the log has none.
  const CKCrashReportExceptionInfo* exceptionInfo() const { return exceptionInfo_.get(); }
  bool hasExceptionInfo() const { return exceptionInfo_ != nullptr; }

  // The first image with base <= address < base + size, or null.
  const CKCrashReportBinaryImageInfo* imageForAddress(uint64_t address) const;

 private:
  CKCrashReport() = default;
  // Held by pointer because these classes have no default constructor, while the report starts out
  // empty and is filled section by section.
  std::unique_ptr<CKCrashReportSystemInfo> systemInfo_;
  std::unique_ptr<CKCrashReportApplicationInfo> applicationInfo_;
  std::unique_ptr<CKCrashReportSignalInfo> signalInfo_;
  std::vector<CKCrashReportThreadInfo> threads_;
  std::vector<CKCrashReportBinaryImageInfo> images_;
  // Null stands for a log without an exception section, which is a valid report.
  std::unique_ptr<CKCrashReportExceptionInfo> exceptionInfo_;
};

}  // namespace ombrix
