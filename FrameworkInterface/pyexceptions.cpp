#include "pyexceptions.hpp"

#include <sstream>

NotImplementedException::NotImplementedException(const std::string &message) {
    std::ostringstream out;
    out << "Not implemented exception: " << message;
    msg = out.str();
}
NotImplementedException::~NotImplementedException() noexcept {}
const char *NotImplementedException::what() const noexcept { return msg.c_str(); }

PythonAPIException::PythonAPIException() : msg("Unexpected Python API Error") {}
PythonAPIException::PythonAPIException(const std::string &message) {
    std::ostringstream out;
    out << "Unexpected Python API Error: " << message;
    msg = out.str();
}
PythonAPIException::~PythonAPIException() noexcept {}
const char *PythonAPIException::what() const noexcept { return msg.c_str(); }

ParsingException::ParsingException() : msg("Parsing Error") {}
ParsingException::ParsingException(char ch) {
    std::ostringstream out;
    out << "Parsing Error. Unexpected character: ";
    out.put(ch);  // exactly one byte, whatever it is
    msg = out.str();
}
ParsingException::~ParsingException() noexcept {}
const char *ParsingException::what() const noexcept { return msg.c_str(); }

FileException::FileException(const std::string &path) {
    std::ostringstream out;
    out << "Could not open file: " << path;
    msg = out.str();
}
FileException::~FileException() noexcept {}
const char *FileException::what() const noexcept { return msg.c_str(); }

ParameterNotFoundException::ParameterNotFoundException(const std::string &key) {
    std::ostringstream out;
    out << "Key " << key << " not found in parameters list.";
    msg = out.str();
}
ParameterNotFoundException::~ParameterNotFoundException() noexcept {}
const char *ParameterNotFoundException::what() const noexcept { return msg.c_str(); }

IllegalSolverState::~IllegalSolverState() noexcept {}
const char *IllegalSolverState::what() const noexcept {
    return "Illegal method call on solver on this state";
}
