// The base exception class: every error of the library carries a message.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace effects {

class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Raised when an abstract method is called.
class EAbstractError : public Exception {
public:
    using Exception::Exception;
};

} // namespace effects
