/*
 * Turns the virtual board's calls into trace text and back. Raw bytes become escaped or hex
 * strings; errno values, poll bits, open modes and GPIO line flags become names; ioctl requests
 * are shown with what their argument structure asks for. Each formatter keeps no state of its own,
 * and lineConfigText feeds ioctlRequestText for the GPIO requests that carry a line configuration.
 * unescape and hexDigit go the other way: they read the escapes that escapeBytes writes, plus \r,
 * so escaped text can be turned back into bytes.
 */
#include "trace_format.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace sim {

std::string escapeBytes(const void* data, size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = bytes[i];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            // Only 0x20 through 0x7E pass through as they are. 0x7F and every byte at or above
            // 0x80 take the \x form, so 0xFF becomes \xff in lower case, unlike hexBytes.
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                // The buffer holds four characters and the terminator: a backslash, x and two hex
                // digits.
                char hex[5];
                snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    return out;
}

std::string hexBytes(const void* data, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    // Each byte gives exactly two characters, so reserving 2 * length avoids any regrowth.
    out.reserve(2 * length);
    for (size_t i = 0; i < length; i++) {
        // The high nibble comes first, so byte 0x3C gives '3' and then 'C'.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

std::string errnoName(int error)
{
    switch (error) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case EINTR: return "EINTR";
    case EIO: return "EIO";
    case ENXIO: return "ENXIO";
    case EBADF: return "EBADF";
    case EAGAIN: return "EAGAIN";
    case ENOMEM: return "ENOMEM";
    case EACCES: return "EACCES";
    case EFAULT: return "EFAULT";
    case EBUSY: return "EBUSY";
    case ENODEV: return "ENODEV";
    case EINVAL: return "EINVAL";
    case EMFILE: return "EMFILE";
    case ENOTTY: return "ENOTTY";
    case ENOSPC: return "ENOSPC";
    case ESPIPE: return "ESPIPE";
    case EMSGSIZE: return "EMSGSIZE";
    case ETIMEDOUT: return "ETIMEDOUT";
    case EPROTO: return "EPROTO";
    case ENOTCONN: return "ENOTCONN";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case EREMOTEIO: return "EREMOTEIO";
    // An errno with no case here keeps its number: 42 gives "E42".
    default: return "E" + std::to_string(error);
    }
}

std::string pollEventNames(short events)
{
    static const struct {
        short bit;
        const char* name;
    } names[] = {
        {POLLIN, "POLLIN"},   {POLLPRI, "POLLPRI"},   {POLLOUT, "POLLOUT"},       {POLLERR, "POLLERR"},
        {POLLHUP, "POLLHUP"}, {POLLNVAL, "POLLNVAL"}, {POLLRDNORM, "POLLRDNORM"}, {POLLWRNORM, "POLLWRNORM"},
    };
    std::string out;
    // Names appear in the table's order, not in bit order, joined with '|'. Bits not in the table
    // are not shown.
    for (const auto& n : names) {
        if (events & n.bit) {
            if (!out.empty())
                out += '|';
            out += n.name;
        }
    }
    // The result is "0" when none of the table's bits is set, including when events is 0.
    return out.empty() ? "0" : out;
}

const char* accessModeName(int flags)
{
    const int accmode = flags & O_ACCMODE;
    // Any access mode other than O_RDONLY and O_WRONLY reads as "rw", O_RDWR included.
    return accmode == O_RDONLY ? "r" : accmode == O_WRONLY ? "w" : "rw";
}

std::string lineFlagNames(uint64_t flags)
{
    static const struct {
        uint64_t flag;
        const char* name;
    } names[] = {
        {GPIO_V2_LINE_FLAG_USED, "USED"},
        {GPIO_V2_LINE_FLAG_ACTIVE_LOW, "ACTIVE_LOW"},
        {GPIO_V2_LINE_FLAG_INPUT, "INPUT"},
        {GPIO_V2_LINE_FLAG_OUTPUT, "OUTPUT"},
        {GPIO_V2_LINE_FLAG_EDGE_RISING, "EDGE_RISING"},
        {GPIO_V2_LINE_FLAG_EDGE_FALLING, "EDGE_FALLING"},
        {GPIO_V2_LINE_FLAG_OPEN_DRAIN, "OPEN_DRAIN"},
        {GPIO_V2_LINE_FLAG_OPEN_SOURCE, "OPEN_SOURCE"},
        {GPIO_V2_LINE_FLAG_BIAS_PULL_UP, "BIAS_PULL_UP"},
        {GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, "BIAS_PULL_DOWN"},
        {GPIO_V2_LINE_FLAG_BIAS_DISABLED, "BIAS_DISABLED"},
        {GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME, "EVENT_CLOCK_REALTIME"},
        {GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE, "EVENT_CLOCK_HTE"},
    };
    std::string text;
    for (const auto& n : names) {
        if (flags & n.flag) {
            text += (text.empty() ? "" : "|") + std::string(n.name);
            // Each named bit is cleared as it is printed, so only unnamed bits are left for the
            // hex tail below.
            flags &= ~n.flag;
        }
    }
    // Leftover unnamed bits are added as one hex number, so INPUT plus one unnamed bit reads as
    // INPUT followed by that bit in hex.
    if (flags != 0) {
        char hex[32];
        snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(flags));
        text += (text.empty() ? "" : "|") + std::string(hex);
    }
    return text.empty() ? "0" : text;
}

// A line configuration: its flags, and the attributes beside them.
static std::string lineConfigText(const gpio_v2_line_config& config)
{
    std::string text = "flags=" + lineFlagNames(config.flags);
    // The loop stops at num_attrs or at GPIO_V2_LINE_NUM_ATTRS_MAX, whichever comes first, so it
    // never indexes past the attrs array.
    for (uint32_t a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; a++) {
        const gpio_v2_line_config_attribute& attr = config.attrs[a];
        // Each attribute shows its line mask as /MASK after its kind, e.g. " values/1=1" for value
        // bit 1 on the first line of the request.
        const std::string mask = "/" + std::to_string(attr.mask);
        if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS)
            text += " flags" + mask + "=" + lineFlagNames(attr.attr.flags);
        else if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES)
            text += " values" + mask + "=" + std::to_string(attr.attr.values);
        else if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_DEBOUNCE)
            text += " debounce" + mask + "=" + std::to_string(attr.attr.debounce_period_us);
        else
            text += " attr" + std::to_string(attr.attr.id) + mask;
    }
    return text;
}

// arg is read as a pointer to the structure each request takes, except for I2C_SLAVE, where arg is
// the address itself. An unmatched request ends up as "0xREQUEST ARG", with ARG in decimal.
std::string ioctlRequestText(unsigned long request, unsigned long arg)
{
    if (request == GPIO_GET_CHIPINFO_IOCTL)
        return "GPIO_GET_CHIPINFO_IOCTL";
    if (request == GPIO_V2_GET_LINEINFO_IOCTL)
        return "GPIO_V2_GET_LINEINFO_IOCTL offset=" +
               std::to_string(reinterpret_cast<const gpio_v2_line_info*>(arg)->offset);
    if (request == GPIO_V2_GET_LINE_IOCTL) {
        const gpio_v2_line_request* r = reinterpret_cast<const gpio_v2_line_request*>(arg);
        std::string offsets;
        // Offsets are shown up to num_lines, capped at GPIO_V2_LINES_MAX. An empty list prints as
        // "-".
        for (uint32_t i = 0; i < r->num_lines && i < GPIO_V2_LINES_MAX; i++)
            offsets += (i ? "," : "") + std::to_string(r->offsets[i]);
        // consumer need not end in a NUL, so its length is bounded by the array size before it is
        // escaped.
        const size_t length = strnlen(r->consumer, sizeof r->consumer);
        return "GPIO_V2_GET_LINE_IOCTL offsets=" + (offsets.empty() ? "-" : offsets) + " " +
               lineConfigText(r->config) + " consumer=\"" + escapeBytes(r->consumer, length) + "\"";
    }
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL)
        return "GPIO_V2_LINE_SET_CONFIG_IOCTL " +
               lineConfigText(*reinterpret_cast<const gpio_v2_line_config*>(arg));
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
        const gpio_v2_line_values* v = reinterpret_cast<const gpio_v2_line_values*>(arg);
        return "GPIO_V2_LINE_SET_VALUES_IOCTL bits=" + std::to_string(v->bits) +
               " mask=" + std::to_string(v->mask);
    }
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL)
        return "GPIO_V2_LINE_GET_VALUES_IOCTL mask=" +
               std::to_string(reinterpret_cast<const gpio_v2_line_values*>(arg)->mask);
    if (request == SPI_IOC_WR_MODE)
        return "SPI_IOC_WR_MODE " + std::to_string(*reinterpret_cast<const uint8_t*>(arg));
    if (request == SPI_IOC_WR_MAX_SPEED_HZ)
        return "SPI_IOC_WR_MAX_SPEED_HZ " + std::to_string(*reinterpret_cast<const uint32_t*>(arg));
    if (request == I2C_SLAVE)
        return "I2C_SLAVE " + std::to_string(arg);
    char hex[32];
    // The trailing space is part of the hex text, so the decimal argument follows it directly.
    snprintf(hex, sizeof hex, "0x%lx ", request);
    return hex + std::to_string(arg);
}

std::string spiTransferLine(const std::string& name, const spi_ioc_transfer& t, size_t txShown,
                            const void* received)
{
    // tx_buf is a 64-bit field that holds a user pointer; going through uintptr_t turns it back
    // into an address.
    const void* tx = reinterpret_cast<const void*>(static_cast<uintptr_t>(t.tx_buf));
    std::string line = "spi " + name + " tx=";
    // txShown, not t.len, bounds the transmit dump, so the caller decides how many sent bytes
    // appear. The received dump always spans t.len bytes.
    line += tx ? hexBytes(tx, txShown) : "-";
    line += " rx=";
    line += received ? hexBytes(received, t.len) : "-";
    return line + " speed=" + std::to_string(t.speed_hz) + " bits=" + std::to_string(t.bits_per_word);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& text, std::string* out)
{
    // out is cleared first, so after a failure it holds the text decoded up to the bad escape.
    out->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // A lone backslash at the end of the text is malformed.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case 'r': *out += '\r'; break;
        case '\\': *out += '\\'; break;
        case '"': *out += '"'; break;
        case 'x': {
            // Exactly two hex digits must follow \x. "\x4" at the end of the text fails, while
            // "\x41" gives 4*16+1 = 65.
            int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            *out += static_cast<char>(high * 16 + low);
            // This skips both digits; the loop's own increment then moves past the second one.
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

}  // namespace sim
