// Lists the entries of one directory whose names match a file-name pattern.
#ifndef BRANTLE_GLOB_HPP
#define BRANTLE_GLOB_HPP

#include <string>

namespace glob {

struct glob_impl;

class glob {
public:
    explicit glob(const std::string &pattern);
    ~glob();
    glob(const glob &) = delete;
    glob &operator=(const glob &) = delete;

    bool is_valid() const;
    explicit operator bool() const { return is_valid(); }
    std::string current_match() const;
    bool next();
    void close();

private:
    glob_impl *impl_;
};

}  // namespace glob

#endif
