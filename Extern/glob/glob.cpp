/*
 * Construction opens the pattern's directory and already moves to the first match, so callers read
 * current_match() before calling next(), and get bare names in readdir order, unsorted.
 */
#include "glob.hpp"

#include <dirent.h>
#include <fnmatch.h>

namespace glob {

struct glob_impl {
    std::string file_pattern;
    DIR *dir = nullptr;
    struct dirent *dir_entry = nullptr;
};

glob::glob(const std::string &pattern) : impl_(new glob_impl) {
    std::string directory = ".";
    std::string::size_type slash = pattern.rfind('/');
    if (slash == std::string::npos) {
        impl_->file_pattern = pattern;
    } else {
        // "/x" leaves an empty directory name, which opendir refuses: a
        // search-path entry of "" must match nothing, not the root.
        directory = pattern.substr(0, slash);
        impl_->file_pattern = pattern.substr(slash + 1);
    }
    impl_->dir = opendir(directory.c_str());
    if (impl_->dir)
        next();
}

glob::~glob() {
    close();
    delete impl_;
}

bool glob::is_valid() const { return impl_->dir != nullptr && impl_->dir_entry != nullptr; }

std::string glob::current_match() const {
    return impl_->dir_entry ? std::string(impl_->dir_entry->d_name) : std::string();
}

bool glob::next() {
    if (!impl_->dir)
        return false;
    while ((impl_->dir_entry = readdir(impl_->dir)) != nullptr) {
        // FNM_PERIOD keeps "*" from matching names with a leading dot, such as "." and "..".
        if (fnmatch(impl_->file_pattern.c_str(), impl_->dir_entry->d_name,
                    FNM_NOESCAPE | FNM_PERIOD | FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

void glob::close() {
    if (impl_->dir) {
        closedir(impl_->dir);
        impl_->dir = nullptr;
    }
    // The entry lives in the stream's storage, which closedir released.
    impl_->dir_entry = nullptr;
}

}  // namespace glob
