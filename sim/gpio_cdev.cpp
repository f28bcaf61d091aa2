/*
 * Models the GPIO character devices. A chip descriptor answers chip info, line info and line
 * requests; each granted request becomes a descriptor of its own in the shared DescriptorTable,
 * whose File state frees the lines when it is destroyed. held_ maps each requested line, by kernel
 * number, to its request id, flags, consumer and physical level. requests_ keeps each request's
 * offsets and queue of raw event records, and levels_ remembers the level a freed request left a
 * line at, so the next request starts from it. The board reports input changes through
 * changeInput, which queues edge events for read. Each change in what a descriptor polls is
 * reported through pollChanged, and each low-to-high output through outputRose.
 */
#include "gpio_cdev.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <string.h>

#include <algorithm>

namespace sim {

// A descriptor of a chip (request 0) or of a line request. Closing the last
// descriptor of a request frees its lines, as the kernel's release does.
struct GpioCdev::File : NodeState {
    // Set to null by ~GpioCdev, so a file closed after the node is gone skips release.
    GpioCdev* node;
    int chip;
    // 0 for a chip descriptor, else a key of requests_; ids are handed out from 1.
    int request;
    File(GpioCdev* n, int c, int r) : node(n), chip(c), request(r) {}
    ~File() override
    {
        if (node && request != 0)
            node->release(request);
    }
};

// Any bit outside this set fails validFlags. GPIO_V2_LINE_FLAG_USED is not in the set, so a caller
// cannot request it.
static const uint64_t kKnownFlags =
    GPIO_V2_LINE_FLAG_ACTIVE_LOW | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT |
    GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_OPEN_DRAIN |
    GPIO_V2_LINE_FLAG_OPEN_SOURCE | GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
    GPIO_V2_LINE_FLAG_BIAS_DISABLED | GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME;
static const uint64_t kEdges = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
static const uint64_t kBiases =
    GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
// The kernel's default queue: 16 events a line.
static const size_t kEventsPerLine = 16;

static int bitCount(uint64_t bits) { return __builtin_popcountll(bits); }

// The combinations gpiolib refuses with EINVAL.
static bool validFlags(uint64_t flags)
{
    const bool input = flags & GPIO_V2_LINE_FLAG_INPUT;
    const bool output = flags & GPIO_V2_LINE_FLAG_OUTPUT;
    // Unknown bits, or input and output together, are refused first.
    if ((flags & ~kKnownFlags) || (input && output))
        return false;
    // Edge detection is only accepted on an input line.
    if ((flags & kEdges) && !input)
        return false;
    // Open drain or open source needs output, and at most one of the two may be set.
    if ((flags & (GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE)) &&
        (!output || bitCount(flags & (GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE)) > 1))
        return false;
    // At most one bias is allowed, and only with a direction. Example: INPUT|PULL_UP passes,
    // PULL_UP alone fails.
    if (bitCount(flags & kBiases) > 1 || ((flags & kBiases) && !input && !output))
        return false;
    return true;
}

// The flags config gives line index i of a request: an attribute's for the
// lines in its mask, else the config's own.
static uint64_t lineFlags(const gpio_v2_line_config& config, int i)
{
    for (uint32_t a = 0; a < config.num_attrs; a++) {
        const gpio_v2_line_config_attribute& attr = config.attrs[a];
        if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (attr.mask >> i & 1))
            return attr.attr.flags;
    }
    return config.flags;
}

// An output value config sets for line index i, or -1.
static int outputValue(const gpio_v2_line_config& config, int i)
{
    for (uint32_t a = 0; a < config.num_attrs; a++) {
        const gpio_v2_line_config_attribute& attr = config.attrs[a];
        if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (attr.mask >> i & 1))
            return static_cast<int>(attr.attr.values >> i & 1);
    }
    return -1;
}

static bool validConfig(const gpio_v2_line_config& config, int lines)
{
    // The count is checked before the loops below index attrs by it.
    if (config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX)
        return false;
    for (uint32_t pad : config.padding) {
        if (pad != 0)
            return false;
    }
    for (uint32_t a = 0; a < config.num_attrs; a++) {
        const gpio_v2_line_attribute& attr = config.attrs[a].attr;
        // Any id from FLAGS to DEBOUNCE is accepted; only FLAGS and OUTPUT_VALUES are read
        // elsewhere in this file.
        if (attr.padding != 0 || attr.id < GPIO_V2_LINE_ATTR_ID_FLAGS ||
            attr.id > GPIO_V2_LINE_ATTR_ID_DEBOUNCE)
            return false;
    }
    // Only the first lines indices are checked; masks naming lines past that are not looked at
    // here.
    for (int i = 0; i < lines; i++) {
        if (!validFlags(lineFlags(config, i)))
            return false;
    }
    return true;
}

GpioCdev::GpioCdev(const std::vector<GpioChip>& chips, DescriptorTable& files, Hooks hooks)
    : files_(files), hooks_(std::move(hooks))
{
    // A chip's index in this vector is the N of /dev/gpiochipN.
    for (const GpioChip& chip : chips)
        chips_.push_back(Chip{chip});
}

GpioCdev::~GpioCdev()
{
    // The table outlives the node: its files must not call back into it.
    files_.forEachOf(this, [](OpenFile& f) { stateOf<File>(f).node = nullptr; });
}

int GpioCdev::chipOf(const std::string& path) const
{
    static const std::string prefix = "/dev/gpiochip";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return -1;
    // pathNumber rules apply, so "/dev/gpiochip01" and "/dev/gpiochip" give -1.
    return pathNumber(path.substr(prefix.size()));
}

// Owning "/dev" itself lets this node answer the directory's listing and open.
bool GpioCdev::owns(const std::string& path) const { return path == "/dev" || chipOf(path) >= 0; }

int GpioCdev::open(const std::string& path, int, std::unique_ptr<NodeState>* state)
{
    const int chip = chipOf(path);
    // Opening the directory gives EISDIR; the access mode plays no part in any open.
    if (chip < 0)
        return path == "/dev" ? EISDIR : ENOENT;
    // A well-formed number past the registered chips, or a removed chip, is owned but does not
    // exist.
    if (chip >= static_cast<int>(chips_.size()) || chips_[chip].gone)
        return ENOENT;
    *state = std::make_unique<File>(this, chip, 0);
    return 0;
}

int GpioCdev::list(const std::string& path, std::vector<std::string>* names) const
{
    if (path != "/dev")
        return chipOf(path) >= 0 ? ENOTDIR : ENOENT;
    for (size_t chip = 0; chip < chips_.size(); chip++) {
        if (!chips_[chip].gone)
            names->push_back("gpiochip" + std::to_string(chip));
    }
    return 0;
}

ssize_t GpioCdev::read(OpenFile& f, void* buf, size_t count)
{
    File& file = stateOf<File>(f);
    // A removed chip fails every read, even when events are still queued.
    if (chips_[file.chip].gone)
        return -ENODEV;
    // Chip descriptors never carry events.
    if (file.request == 0)
        return -EINVAL;  // no line-info watch was asked for
    Request& r = requests_.at(file.request);
    const size_t size = sizeof(gpio_v2_line_event);
    // A buffer smaller than one event record is refused rather than filled in part.
    if (count < size)
        return -EINVAL;
    if (r.events.empty())
        return -EAGAIN;  // the model does not block a read
    size_t done = 0;
    // Only whole records are copied, oldest first. Example: room for 2.5 records copies two and
    // leaves the rest of the buffer alone.
    while (!r.events.empty() && count - done >= size) {
        memcpy(static_cast<uint8_t*>(buf) + done, r.events.front().data(), size);
        r.events.pop_front();
        done += size;
    }
    // The queue shrank, so POLLIN may have cleared.
    hooks_.pollChanged();
    return static_cast<ssize_t>(done);
}

// No descriptor of this node accepts writes.
int GpioCdev::write(OpenFile&, const uint8_t*, size_t) { return EINVAL; }

short GpioCdev::pollEvents(const OpenFile& f) const
{
    const File& file = stateOf<File>(f);
    if (chips_[file.chip].gone)
        return POLLERR | POLLHUP;
    // A chip descriptor reports no events, so a poll on it never becomes ready.
    if (file.request == 0)
        return 0;
    return requests_.at(file.request).events.empty() ? 0 : POLLIN | POLLRDNORM;
}

int GpioCdev::ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line)
{
    File& file = stateOf<File>(f);
    if (chips_[file.chip].gone)
        return -ENODEV;
    // A request descriptor does not answer chip ioctls: requestIoctl gives ENOTTY for them.
    if (file.request != 0)
        return requestIoctl(file, request, arg, line);
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
        // arg is taken as an address in this process, as the simulated caller passes it.
        gpiochip_info* info = reinterpret_cast<gpiochip_info*>(arg);
        memset(info, 0, sizeof *info);
        // The name comes from the chip's index and the label from its GpioChip entry; snprintf
        // keeps both inside their fixed fields.
        snprintf(info->name, sizeof info->name, "gpiochip%d", file.chip);
        snprintf(info->label, sizeof info->label, "%s", chips_[file.chip].info.label.c_str());
        info->lines = static_cast<uint32_t>(chips_[file.chip].info.ngpio);
        return 0;
    }
    if (request == GPIO_V2_GET_LINEINFO_IOCTL)
        return lineInfo(file.chip, arg);
    if (request == GPIO_V2_GET_LINE_IOCTL)
        return getLine(f, arg, line);
    return -ENOTTY;
}

int GpioCdev::lineInfo(int chip, unsigned long arg)
{
    gpio_v2_line_info* info = reinterpret_cast<gpio_v2_line_info*>(arg);
    // The offset is saved because the memset below clears the caller's struct.
    const uint32_t offset = info->offset;
    for (uint32_t pad : info->padding) {
        if (pad != 0)
            return -EINVAL;
    }
    if (offset >= static_cast<uint32_t>(chips_[chip].info.ngpio))
        return -EINVAL;
    memset(info, 0, sizeof *info);
    info->offset = offset;
    const int gpio = gpioOf(chip, static_cast<int>(offset));
    auto held = held_.find(gpio);
    // A held line reports USED plus its request's flags and consumer.
    if (held != held_.end()) {
        info->flags = GPIO_V2_LINE_FLAG_USED | held->second.flags;
        snprintf(info->consumer, sizeof info->consumer, "%s", held->second.consumer.c_str());
    } else if (hooks_.exportedInSysfs(gpio)) {
        info->flags = GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT;
        snprintf(info->consumer, sizeof info->consumer, "sysfs");
    } else {
        info->flags = GPIO_V2_LINE_FLAG_INPUT;
    }
    return 0;
}

int GpioCdev::getLine(OpenFile& f, unsigned long arg, std::string*)
{
    const File& file = stateOf<File>(f);
    gpio_v2_line_request* req = reinterpret_cast<gpio_v2_line_request*>(arg);
    const int lines = static_cast<int>(req->num_lines);
    // num_lines must be from 1 to GPIO_V2_LINES_MAX.
    if (lines < 1 || lines > GPIO_V2_LINES_MAX)
        return -EINVAL;
    for (uint32_t pad : req->padding) {
        if (pad != 0)
            return -EINVAL;
    }
    if (!validConfig(req->config, lines))
        return -EINVAL;
    const Chip& chip = chips_[file.chip];
    std::vector<int> offsets;
    for (int i = 0; i < lines; i++) {
        const uint32_t offset = req->offsets[i];
        if (offset >= static_cast<uint32_t>(chip.info.ngpio))
            return -EINVAL;
        const int gpio = gpioOf(file.chip, static_cast<int>(offset));
        // Every check runs before any state changes, so a refused request holds nothing. A line
        // fails if another request holds it, sysfs exports it, or it appears twice in this
        // request.
        if (held_.count(gpio) || hooks_.exportedInSysfs(gpio) ||
            std::find(offsets.begin(), offsets.end(), static_cast<int>(offset)) != offsets.end())
            return -EBUSY;
        offsets.push_back(static_cast<int>(offset));
    }

    // The id is only taken once every check has passed.
    const int id = nextRequest_++;
    // Example: chip 0 with offsets 17 and 27 is traced as "line:gpiochip0:17,27".
    std::string name = "line:gpiochip" + std::to_string(file.chip) + ":";
    for (size_t i = 0; i < offsets.size(); i++)
        name += (i ? "," : "") + std::to_string(offsets[i]);
    // strnlen bounds the copy because the consumer field need not be terminated.
    const std::string consumer(req->consumer, strnlen(req->consumer, sizeof req->consumer));
    requests_[id] = Request{file.chip, offsets, {}, 0};
    for (int i = 0; i < lines; i++) {
        const int gpio = gpioOf(file.chip, offsets[i]);
        // The starting level is the one the last request left; if none did, it is the board's
        // current level.
        const int left = levelBefore(gpio);
        Held held{id, lineFlags(req->config, i), consumer.empty() ? "?" : consumer,
                  left >= 0 ? left : hooks_.levelOf(gpio)};
        auto& h = held_[gpio] = held;
        if (h.flags & GPIO_V2_LINE_FLAG_OUTPUT) {
            const int value = outputValue(req->config, i);
            const bool activeLow = h.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW;
            // The physical level is the requested value, or 0 if none, XORed with active-low.
            // Example: no value on an active-low line drives 1, and drive reports a rise if the
            // line started at 0.
            drive(gpio, h, (value < 0 ? 0 : value) ^ (activeLow ? 1 : 0));
        }
    }
    // The request's descriptor is added here; its File destructor calls release when the
    // descriptor's state is destroyed.
    req->fd =
        files_.add(OpenFile{name, O_RDWR | O_CLOEXEC, this, std::make_unique<File>(this, file.chip, id)});
    return 0;
}

int GpioCdev::requestIoctl(File& file, unsigned long request, unsigned long arg, std::string*)
{
    Request& r = requests_.at(file.request);
    const int lines = static_cast<int>(r.offsets.size());
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
        gpio_v2_line_values* v = reinterpret_cast<gpio_v2_line_values*>(arg);
        uint64_t bits = 0;
        for (int i = 0; i < lines; i++) {
            // Each selected line is read as its logical value, the physical level XORed with
            // active-low.
            if (v->mask >> i & 1) {
                const Held& h = held_.at(gpioOf(r.chip, r.offsets[i]));
                const int value = h.level ^ ((h.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) ? 1 : 0);
                bits |= static_cast<uint64_t>(value) << i;
            }
        }
        // A zero mask, or bits past the request's lines, give EINVAL. The lines < 64 guard keeps
        // the shift from being by 64, which C++ does not define.
        if (v->mask == 0 || (lines < 64 && (v->mask >> lines) != 0))
            return -EINVAL;
        v->bits = bits;
        return 0;
    }
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
        const gpio_v2_line_values* v = reinterpret_cast<const gpio_v2_line_values*>(arg);
        if (v->mask == 0 || (lines < 64 && (v->mask >> lines) != 0))
            return -EINVAL;
        // All selected lines are checked before any is driven, so EPERM leaves every line as it
        // was.
        for (int i = 0; i < lines; i++) {
            if ((v->mask >> i & 1) &&
                !(held_.at(gpioOf(r.chip, r.offsets[i])).flags & GPIO_V2_LINE_FLAG_OUTPUT))
                return -EPERM;  // an input line cannot be driven
        }
        for (int i = 0; i < lines; i++) {
            if (v->mask >> i & 1) {
                const int gpio = gpioOf(r.chip, r.offsets[i]);
                Held& h = held_.at(gpio);
                // The caller's logical bit is turned into a physical level before driving.
                drive(gpio, h,
                      static_cast<int>(v->bits >> i & 1) ^
                          ((h.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) ? 1 : 0));
            }
        }
        return 0;
    }
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
        const gpio_v2_line_config* config = reinterpret_cast<const gpio_v2_line_config*>(arg);
        if (!validConfig(*config, lines))
            return -EINVAL;
        for (int i = 0; i < lines; i++) {
            const int gpio = gpioOf(r.chip, r.offsets[i]);
            Held& h = held_.at(gpio);
            uint64_t flags = lineFlags(*config, i);
            // A line given no direction keeps the one it has.
            if (!(flags & (GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT)))
                flags |= h.flags & (GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT);
            // The new flags replace the old ones whole, edges and bias included.
            h.flags = flags;
            if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
                const int value = outputValue(*config, i);
                const bool activeLow = flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW;
                // Every output line is re-driven on each config change: to the config's value, or
                // to inactive when none is given.
                drive(gpio, h, (value < 0 ? 0 : value) ^ (activeLow ? 1 : 0));
            }
        }
        return 0;
    }
    return -ENOTTY;
}

void GpioCdev::drive(int gpio, Held& held, int level)
{
    const int before = held.level;
    held.level = level ? 1 : 0;
    // Only a low-to-high change is reported; falls and repeated levels are not.
    if (before == 0 && held.level == 1)
        hooks_.outputRose(gpio);
}

void GpioCdev::release(int request)
{
    auto it = requests_.find(request);
    // An unknown id, such as one already released, is ignored.
    if (it == requests_.end())
        return;
    for (int offset : it->second.offsets) {
        const int gpio = gpioOf(it->second.chip, offset);
        // The level is recorded before the line is dropped, so levelBefore can give the next
        // request this level.
        levels_[gpio] = held_.at(gpio).level;
        held_.erase(gpio);
    }
    requests_.erase(it);
    // The request's descriptor now polls with no events.
    hooks_.pollChanged();
}

bool GpioCdev::requested(int gpio) const { return held_.count(gpio) != 0; }

int GpioCdev::level(int gpio) const
{
    auto it = held_.find(gpio);
    // The physical level, not the active-low logical one.
    return it != held_.end() ? it->second.level : -1;
}

std::string GpioCdev::direction(int gpio) const
{
    auto it = held_.find(gpio);
    if (it == held_.end())
        return "";
    return (it->second.flags & GPIO_V2_LINE_FLAG_OUTPUT) ? "out" : "in";
}

void GpioCdev::changeInput(int gpio, int level)
{
    auto it = held_.find(gpio);
    // Lines not held, and output lines, ignore input changes.
    if (it == held_.end() || (it->second.flags & GPIO_V2_LINE_FLAG_OUTPUT))
        return;
    Held& h = it->second;
    const int before = h.level;
    h.level = level ? 1 : 0;
    if (h.level == before)
        return;
    // Edges are of the active level: an active-low line rises as it falls.
    const bool activeLow = h.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW;
    // Example: an active-low line going from 1 to 0 gives (false != true), which counts as a
    // rising edge.
    const bool rising = (h.level == 1) != activeLow;
    if (!(h.flags & (rising ? GPIO_V2_LINE_FLAG_EDGE_RISING : GPIO_V2_LINE_FLAG_EDGE_FALLING)))
        return;
    Request& r = requests_.at(h.request);
    gpio_v2_line_event event;
    memset(&event, 0, sizeof event);
    // The board clock is in microseconds; the event wants nanoseconds.
    event.timestamp_ns = static_cast<uint64_t>(hooks_.now()) * 1000;
    event.id = rising ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
    // The offset is relative to the chip's base, as the request named the line.
    event.offset = static_cast<uint32_t>(gpio - chips_[r.chip].info.base);
    // Sequence numbers are per request and start at 1; line_seqno copies the same count.
    event.seqno = ++r.sequence;
    event.line_seqno = event.seqno;
    // A full queue drops its oldest event.
    if (r.events.size() >= kEventsPerLine * r.offsets.size())
        r.events.pop_front();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&event);
    r.events.emplace_back(bytes, bytes + sizeof event);
    hooks_.pollChanged();
}

void GpioCdev::removeChip(const std::string& label)
{
    for (Chip& chip : chips_) {
        // Every chip carrying the label is marked gone; lines held on it stay in held_ until their
        // requests close.
        if (chip.info.label == label)
            chip.gone = true;
    }
    hooks_.pollChanged();
}

int GpioCdev::levelBefore(int gpio) const
{
    auto it = levels_.find(gpio);
    return it != levels_.end() ? it->second : -1;
}

std::string GpioCdev::eventsText(const void* buf, size_t count)
{
    std::string text;
    // Trailing bytes short of a whole record are skipped. Example output:
    // "rising@1500us#1,falling@2000us#2".
    for (size_t at = 0; at + sizeof(gpio_v2_line_event) <= count; at += sizeof(gpio_v2_line_event)) {
        gpio_v2_line_event event;
        memcpy(&event, static_cast<const uint8_t*>(buf) + at, sizeof event);
        text += (text.empty() ? "" : ",") +
                std::string(event.id == GPIO_V2_LINE_EVENT_RISING_EDGE ? "rising" : "falling") + "@" +
                std::to_string(event.timestamp_ns / 1000) + "us#" + std::to_string(event.seqno);
    }
    return text;
}

}  // namespace sim
