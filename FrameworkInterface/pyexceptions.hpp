// Exceptions that cross the plug-in boundary.  Plug-ins and the binding
// compile this same file, so the binding can catch them by class.
#ifndef BRANTLE_PYEXCEPTIONS_HPP
#define BRANTLE_PYEXCEPTIONS_HPP

#include <cstdint>
#include <exception>
#include <new>
#include <string>

class BrantleException : public std::exception {
public:
    virtual ~BrantleException() noexcept {}
    virtual const char *what() const noexcept override = 0;
};

class NotImplementedException : public BrantleException {
public:
    explicit NotImplementedException(const std::string &message);
    ~NotImplementedException() noexcept override;
    const char *what() const noexcept override;
    std::string msg;
};

class PythonAPIException : public BrantleException {
public:
    PythonAPIException();
    explicit PythonAPIException(const std::string &message);
    ~PythonAPIException() noexcept override;
    const char *what() const noexcept override;
    std::string msg;
};

class ParsingException : public BrantleException {
public:
    ParsingException();
    explicit ParsingException(char ch);
    ~ParsingException() noexcept override;
    const char *what() const noexcept override;
    std::string msg;
};

class FileException : public BrantleException {
public:
    explicit FileException(const std::string &path);
    ~FileException() noexcept override;
    const char *what() const noexcept override;
    std::string msg;
};

class ParameterNotFoundException : public BrantleException {
public:
    explicit ParameterNotFoundException(const std::string &key);
    ~ParameterNotFoundException() noexcept override;
    const char *what() const noexcept override;
    std::string msg;
};

class IllegalSolverState : public BrantleException {
public:
    IllegalSolverState() {}
    ~IllegalSolverState() noexcept override;
    const char *what() const noexcept override;
};

// A growth to a new largest variable refused before anything was
// allocated: the solver is exactly as it was, so the binding raises
// MemoryError with this text and leaves the object usable.  A bad_alloc
// from inside a solver (whose state is then unknown) is not one of these.
// Being a std::bad_alloc, it is an out-of-memory to any caller that knows
// only the standard exception.
class VariableRoomException : public std::bad_alloc {
public:
    VariableRoomException(uint64_t variable, uint64_t needed, uint64_t usable);
    ~VariableRoomException() noexcept override;
    const char *what() const noexcept override;
    std::string msg;
};

#endif
