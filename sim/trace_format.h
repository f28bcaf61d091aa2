// Formatting of the virtual board's trace lines.
#pragma once

#include <linux/spi/spidev.h>
#include <stddef.h>
#include <stdint.h>
#include <string>

namespace sim {

// Printable ASCII as it is, \" \\ \n \t, any other byte \xhh.
std::string escapeBytes(const void* data, size_t length);
// Two upper-case hex digits a byte, no spaces.
std::string hexBytes(const void* data, size_t length);
// "ENOENT" for ENOENT, "E123" for numbers without a name here.
std::string errnoName(int error);
// Poll events as "POLLPRI|POLLERR", "0" for none.
std::string pollEventNames(short events);
// "r", "w" or "rw": the access mode of open flags.
const char* accessModeName(int flags);
// "NAME VALUE" of an ioctl other than SPI_IOC_MESSAGE(1): the SPI set-up
// requests with the value their argument points to, I2C_SLAVE with its
// address, the GPIO character device's requests with what they ask
// ("GPIO_V2_GET_LINE_IOCTL offsets=8 flags=OUTPUT consumer=\"ledscroll\"",
// "GPIO_V2_LINE_SET_VALUES_IOCTL bits=1 mask=1"), any other request as hex
// with its argument.
std::string ioctlRequestText(unsigned long request, unsigned long arg);
// GPIO line flags as "INPUT|EDGE_RISING", "0" for none.
std::string lineFlagNames(uint64_t flags);
// "spi NAME tx=HEX rx=HEX speed=HZ bits=N" for one transfer record: the
// first txShown transmitted bytes ("-" without a transmit buffer), and the
// received bytes ("-" when received is null).
std::string spiTransferLine(const std::string& name, const spi_ioc_transfer& t, size_t txShown,
                            const void* received);
// The value of a hex digit (either case), or -1 for any other character.
int hexDigit(char c);
// Reads C escapes (\n \t \r \\ \" \xHH); false on a malformed escape.
bool unescape(const std::string& text, std::string* out);

}  // namespace sim
