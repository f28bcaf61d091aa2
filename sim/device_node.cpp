/*
 * Default answers of DeviceNode, and helpers that nodes share: an access check on open, a read of
 * a fixed content from the file's offset, and the parse of a device number out of a path.
 */
#include "device_node.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>

namespace sim {

// The default ioctl refuses every request, negated as the header's rule for counts asks.
int DeviceNode::ioctl(OpenFile&, unsigned long, unsigned long, std::string*) { return -ENOTTY; }

// kernfs and spidev have no poll of their own: every file polls as readable
// and writable.
short DeviceNode::pollEvents(const OpenFile&) const { return POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM; }

// Unlike ioctl, list and readLink return the error number itself, not negated.
int DeviceNode::list(const std::string&, std::vector<std::string>*) const { return ENOTDIR; }

int DeviceNode::readLink(const std::string&, std::string*) const { return EINVAL; }

int accessError(int accessMode, bool canRead, bool canWrite)
{
    // Example: O_RDWR on a node that can only be read fails on the write half, while O_RDONLY
    // there needs canRead alone.
    if ((accessMode != O_WRONLY && !canRead) || (accessMode != O_RDONLY && !canWrite))
        return EACCES;
    return 0;
}

ssize_t readContent(OpenFile& f, const std::string& content, void* buf, size_t count)
{
    const size_t offset = static_cast<size_t>(f.offset);
    // An offset at or past the end gives 0 bytes, which is end of file, and leaves the offset as
    // it is.
    size_t n = offset < content.size() ? content.size() - offset : 0;
    if (n > count)
        n = count;
    if (n > 0)
        memcpy(buf, content.data() + offset, n);
    f.offset += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

int pathNumber(const std::string& text)
{
    // Capping the text at 10 digits keeps stoll from overflowing; "08" and "" give -1.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        (text.size() > 1 && text[0] == '0') || text.size() > 10)
        return -1;
    const long long number = std::stoll(text);
    // Example: "2147483648" passes the digit checks but is above INT_MAX, so the result is -1.
    return number <= INT_MAX ? static_cast<int>(number) : -1;
}

}  // namespace sim
