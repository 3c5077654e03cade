#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace nuvra {

// The one base of every failure the program raises. kind() is the name shown to the user
// after "Exception class name = ".
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    virtual const char* kind() const noexcept { return "Failure"; }
};

// The embedded browser could not do what was asked, or its web process went away.
class BrowserFailure : public Failure {
  public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "BrowserFailure"; }
};

// The browser's own process went away under a page, by a crash or a kill from outside: no
// fault of the page's, so its line is worth reading again. Shown as the browser failure it is.
class CrashFailure : public BrowserFailure {
  public:
    using BrowserFailure::BrowserFailure;
};

// A document was absent, or could not be read.
class DocumentFailure : public Failure {
  public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "DocumentFailure"; }
};

// A page body too large, or too slow, to read within the program's bounds. The page reading
// lets it reach the line's guard: the page was not read, so it must not count as empty.
class LimitFailure : public Failure {
  public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "LimitFailure"; }
};

// A file could not be created, written or replaced.
class FileFailure : public Failure {
  public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "FileFailure"; }
};

// A bounded wait ran out.
class TimeoutFailure : public Failure {
  public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "TimeoutFailure"; }
};

// The name to show for any exception: ours by kind(), others by their demangled type.
std::string failureName(const std::exception& e);

// The text of the default error report: the message, with a full stop added when the
// message's last character has a higher code than the full stop.
std::string errorReportText(const std::exception& e);

}  // namespace nuvra
