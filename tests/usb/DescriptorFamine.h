#pragma once
// Leaves the process with a given number of free descriptors for a while: the limit is
// lowered and every descriptor below it taken, then `spare` of them given back.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace plu::test {

class DescriptorFamine {
public:
  explicit DescriptorFamine(int spare = 0) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = ::dup(0); // the lowest free number, at least
    ::close(highest);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 64);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(0)) >= 0;) taken_.push_back(fd);
    for (int i = 0; i < spare && !taken_.empty(); ++i) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~DescriptorFamine() {
    for (int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorFamine(const DescriptorFamine&) = delete;
  DescriptorFamine& operator=(const DescriptorFamine&) = delete;

private:
  rlimit saved_{};
  std::vector<int> taken_;
};

} // namespace plu::test
