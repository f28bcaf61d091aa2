#include "plain_file.h"

#include <errno.h>

namespace sim {

PlainFile::PlainFile(const std::string& path, const std::string& content) : path_(path), content_(content) {}

// The program has no business writing it: opening it for writing is
// refused as for a root-owned file.
int PlainFile::open(const std::string&, int accessMode, std::unique_ptr<NodeState>*)
{
    return accessError(accessMode, true, false);
}

ssize_t PlainFile::read(OpenFile& f, void* buf, size_t count) { return readContent(f, content_, buf, count); }

int PlainFile::write(OpenFile&, const uint8_t*, size_t) { return EBADF; }

}  // namespace sim
