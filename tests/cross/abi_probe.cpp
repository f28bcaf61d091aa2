// Prints, one "name value" a line, the type widths and the kernel interface
// layouts the library and the virtual board rely on, for check_abi.sh to
// compare with the architecture's column of abi.txt.
#include <limits.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#define BITS(type) printf("%s.bits %zu\n", #type, sizeof(type) * CHAR_BIT)
#define OFFSET(type, field) printf("%s.%s %zu\n", #type, #field, offsetof(type, field))
#define REQUEST(request) printf("%s 0x%lx\n", #request, static_cast<unsigned long>(request))

int main()
{
    printf("char %s\n", CHAR_MIN < 0 ? "signed" : "unsigned");
    BITS(long);
    BITS(void*);
    BITS(size_t);
    BITS(time_t);
    BITS(off_t);
    BITS(nfds_t);
    BITS(timespec);

    // The kernel's records and request numbers: one layout for 32- and
    // 64-bit user space.
    BITS(spi_ioc_transfer);
    OFFSET(spi_ioc_transfer, tx_buf);
    OFFSET(spi_ioc_transfer, rx_buf);
    OFFSET(spi_ioc_transfer, len);
    OFFSET(spi_ioc_transfer, speed_hz);
    OFFSET(spi_ioc_transfer, delay_usecs);
    OFFSET(spi_ioc_transfer, bits_per_word);
    OFFSET(spi_ioc_transfer, cs_change);
    BITS(pollfd);
    OFFSET(pollfd, revents);
    REQUEST(SPI_IOC_MESSAGE(1));
    REQUEST(SPI_IOC_WR_MODE);
    REQUEST(SPI_IOC_WR_MAX_SPEED_HZ);
    REQUEST(I2C_SLAVE);
    return 0;
}
