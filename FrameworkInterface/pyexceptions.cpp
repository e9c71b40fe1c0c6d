/*
 * Builds the message texts of the exceptions that plug-ins and the binding share. Where a text has
 * variable parts, the constructor formats it into msg, so what() only returns a pointer, allocates
 * nothing and can keep its noexcept promise. That pointer is valid only while the exception object
 * lives and its msg is unchanged.
 */
#include "pyexceptions.hpp"

#include <iomanip>
#include <sstream>

namespace {

// A byte count as a person reads it: "2.9 GiB".
std::string bytes_text(uint64_t bytes) {
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double size = static_cast<double>(bytes);
    size_t unit = 0;
    // Stops at EiB, the last unit, which is enough for 64 bits: the largest count prints as "16.0
    // EiB". 1536 bytes take one division and give "1.5 KiB". The test sees the unrounded size, so
    // 1048575 bytes stay below 1024 KiB and print as "1024.0 KiB".
    while (size >= 1024 && unit + 1 < sizeof units / sizeof *units) {
        size /= 1024;
        ++unit;
    }
    std::ostringstream out;
    // Plain bytes are printed from the integer, so they get no decimal: "1023 bytes".
    if (unit == 0)
        out << bytes << " bytes";
    else
        out << std::fixed << std::setprecision(1) << size << ' ' << units[unit];
    return out.str();
}

}  // namespace

NotImplementedException::NotImplementedException(const std::string &message) {
    std::ostringstream out;
    out << "Not implemented exception: " << message;
    msg = out.str();
}
// Empty but defined here on purpose: as the first virtual function of the class that is not
// inline, it makes the compiler emit the virtual table and type information with this file.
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
// The text is fixed, so a literal serves and the class needs no msg.
const char *IllegalSolverState::what() const noexcept {
    return "Illegal method call on solver on this state";
}

// The counts are in bytes: needing 3221225472 with 1073741824 usable reads "it needs 3.0 GiB and
// the process may use 1.0 GiB". A handler for BrantleException does not catch this class, which
// derives from std::bad_alloc instead.
VariableRoomException::VariableRoomException(uint64_t variable, uint64_t needed, uint64_t usable) {
    std::ostringstream out;
    out << "Not enough memory for variable " << variable << ": it needs " << bytes_text(needed)
        << " and the process may use " << bytes_text(usable);
    msg = out.str();
}
VariableRoomException::~VariableRoomException() noexcept {}
const char *VariableRoomException::what() const noexcept { return msg.c_str(); }
