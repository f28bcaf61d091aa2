/*
 * Answers the board's I2C adapter paths in sysfs from the set of bus numbers alone: find turns a
 * path into a directory's names, a file's text or ENOENT, and open, read and list are built on its
 * answer. An opened file holds its text in its own state, so reads go on from the copy taken at
 * open.
 */
#include "i2c_adapters.h"

#include <errno.h>

namespace sim {

const char I2cAdapters::kAdapterName[] = "Virtual board I2C adapter";

static const std::string kClass = "/sys/class/i2c-dev";
static const std::string kBus = "/sys/bus/i2c";
static const std::string kDevices = kBus + "/devices";
// i2c-dev's character device major.
static const int kI2cMajor = 89;

I2cAdapters::I2cAdapters(std::set<int> buses) : buses_(std::move(buses)) {}

// True for root itself or a path below it at a slash, so /sys/bus/i2cx is not under /sys/bus/i2c.
static bool under(const std::string& path, const std::string& root)
{
    return path == root || (path.compare(0, root.size(), root) == 0 && path.size() > root.size() &&
                            path[root.size()] == '/');
}

// Claims whole subtrees; paths in them that find does not know come back as ENOENT.
bool I2cAdapters::owns(const std::string& path) const { return under(path, kClass) || under(path, kBus); }

int I2cAdapters::find(const std::string& path, std::vector<std::string>* names, std::string* content) const
{
    names->clear();
    auto adapters = [this, names] {
        for (int bus : buses_)
            names->push_back("i2c-" + std::to_string(bus));
        return 0;
    };
    if (path == kClass || path == kDevices)
        return adapters();
    if (path == kBus) {
        names->push_back("devices");
        return 0;
    }
    const bool classDevice = under(path, kClass);
    const std::string rest = path.substr((classDevice ? kClass : kDevices).size() + 1);
    if (!classDevice && !under(path, kDevices))
        return ENOENT;
    const size_t slash = rest.find('/');
    const std::string adapter = rest.substr(0, slash);
    // The name must be i2c- then a bus of the board: i2c-1 gives 1 when 1 is in buses_, anything
    // else ENOENT.
    const int bus = adapter.compare(0, 4, "i2c-") == 0 ? pathNumber(adapter.substr(4)) : -1;
    if (bus < 0 || !buses_.count(bus))
        return ENOENT;
    const std::vector<std::string> files =
        classDevice ? std::vector<std::string>{"dev", "name", "uevent"} : std::vector<std::string>{"name"};
    if (slash == std::string::npos) {
        *names = files;
        return 0;
    }
    const std::string file = rest.substr(slash + 1);
    if (file == "name")
        *content = std::string(kAdapterName) + "\n";
    else if (classDevice && file == "dev")
        *content = std::to_string(kI2cMajor) + ":" + std::to_string(bus) + "\n";
    else if (classDevice && file == "uevent")
        *content = "MAJOR=" + std::to_string(kI2cMajor) + "\nMINOR=" + std::to_string(bus) + "\nDEVNAME=" + adapter +
                   "\n";
    else
        return ENOENT;
    // ENOTDIR marks a file, its text already in content.
    return ENOTDIR;
}

int I2cAdapters::open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state)
{
    std::vector<std::string> names;
    std::string content;
    const int kind = find(path, &names, &content);
    if (kind != ENOTDIR)
        return kind == 0 && accessMode != 0 ? EISDIR : ENOENT;
    if (int error = accessError(accessMode, true, false))
        return error;
    auto file = std::make_unique<File>();
    file->content = content;
    *state = std::move(file);
    return 0;
}

ssize_t I2cAdapters::read(OpenFile& f, void* buf, size_t count)
{
    return readContent(f, stateOf<File>(f).content, buf, count);
}

// Every file is read-only, so writes get EBADF.
int I2cAdapters::write(OpenFile&, const uint8_t*, size_t) { return EBADF; }

int I2cAdapters::list(const std::string& path, std::vector<std::string>* names) const
{
    std::string content;
    return find(path, names, &content);
}

}  // namespace sim
