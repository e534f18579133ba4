#pragma once
// While in scope, no file of this process may grow beyond a number of bytes
// (a full disk, even for root): a write past it fails with EFBIG instead of
// raising SIGXFSZ, which is ignored meanwhile. The limit is the soft one;
// the hard limit, and so the way back, stays.
#include <sys/resource.h>

#include <csignal>

namespace tavren::testing {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    rlimit old_{};
    void (*previous_handler_)(int) = nullptr;
};

} // namespace tavren::testing
