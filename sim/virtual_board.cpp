#include "virtual_board.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "gorvane_internal.h"
#include "trace_format.h"

namespace sim {

static std::atomic<VirtualBoard*> installed{nullptr};

// spidev's default buffer size: longer transfers are refused.
static const uint32_t kSpidevBufferSize = 4096;
static const int kFirstDescriptor = 3;
// i2c-dev moves at most this many bytes in one read or write.
static const size_t kI2cDevMaxTransfer = 8192;

// --- Builder ------------------------------------------------------------

int BoardBuilder::findBoard(const std::string& name)
{
    for (int board = 0; szBoardNames[board] != nullptr; board++) {
        std::string entry = szBoardNames[board];
        if (!entry.empty() && entry.back() == '\n')
            entry.pop_back();
        if (entry == name)
            return board;
    }
    return -1;
}

BoardBuilder& BoardBuilder::board(const std::string& name)
{
    board_ = findBoard(name);
    return *this;
}

BoardBuilder& BoardBuilder::machineId(const std::string& content)
{
    machineId_ = content;
    machineIdSet_ = true;
    return *this;
}

BoardBuilder& BoardBuilder::noMachineId()
{
    machineId_.reset();
    machineIdSet_ = true;
    return *this;
}

BoardBuilder& BoardBuilder::modules(int count) { modules_ = count; return *this; }
BoardBuilder& BoardBuilder::noSpi() { spi_ = false; return *this; }
BoardBuilder& BoardBuilder::realClock() { virtualClock_ = false; return *this; }
BoardBuilder& BoardBuilder::startTime(int64_t microseconds) { startTime_ = microseconds; return *this; }
BoardBuilder& BoardBuilder::traceTo(FILE* file) { traceFile_ = file; return *this; }
BoardBuilder& BoardBuilder::i2cBus(int bus) { i2cBuses_[bus]; return *this; }

BoardBuilder& BoardBuilder::i2cDevice(int bus, int address, const std::vector<uint8_t>& registers)
{
    i2cBuses_[bus].addDevice(address, registers);
    return *this;
}

BoardBuilder& BoardBuilder::i2cBusy(int bus, int address)
{
    i2cBuses_[bus].holdByDriver(address);
    return *this;
}

std::unique_ptr<VirtualBoard> BoardBuilder::build()
{
    if (board_ < 0)
        return nullptr;
    std::unique_ptr<VirtualBoard> board(new VirtualBoard(*this));
    VirtualBoard* expected = nullptr;
    if (!installed.compare_exchange_strong(expected, board.get()))
        abort();  // two boards at once would mix their calls
    return board;
}

// --- Board --------------------------------------------------------------

VirtualBoard::VirtualBoard(const BoardBuilder& config)
    : board_(config.board_),
      machineId_(config.machineIdSet_ ? config.machineId_
                                      : std::optional<std::string>(szBoardNames[config.board_])),
      spi_(config.spi_),
      i2cBuses_(config.i2cBuses_),
      virtualClock_(config.virtualClock_),
      loadGpio_(pinToGPIO(config.board_, 24)),
      traceFile_(config.traceFile_),
      now_(config.startTime_)
{
    // The board's lines: every GPIO of its pin map, and its IR line.
    for (int pin = 0; pin < iPinListSize[board_]; pin++) {
        if (iPinLists[board_][pin] >= 0)
            lines_[iPinLists[board_][pin]];
    }
    if (iIR_GPIO[board_] != 0)
        lines_[iIR_GPIO[board_]];
    if (spi_)
        chain_ = std::make_unique<Max7219Chain>(config.modules_);
}

VirtualBoard::~VirtualBoard()
{
    installed.store(nullptr);
}

VirtualBoard* VirtualBoard::current()
{
    return installed.load();
}

void VirtualBoard::traceLine(const std::string& line)
{
    if (traceFile_) {
        fputs(line.c_str(), traceFile_);
        fputc('\n', traceFile_);
    } else {
        trace_.push_back(line);
    }
}

int VirtualBoard::fail(const std::string& line, int error)
{
    traceLine(line + " -> " + errnoName(error));
    errno = error;
    return -1;
}

std::string VirtualBoard::fdName(int fd) const
{
    auto it = files_.find(fd);
    return it != files_.end() ? it->second.path : "fd=" + std::to_string(fd);
}

VirtualBoard::OpenFile* VirtualBoard::file(int fd)
{
    auto it = files_.find(fd);
    return it != files_.end() ? &it->second : nullptr;
}

// A line number as sysfs reads it: base 0 (decimal, 0x hex, 0 octal), an
// optional sign and one trailing newline.
static bool parseNumber(const std::string& text, long* value)
{
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    if (body.empty() || isspace(static_cast<unsigned char>(body[0])))
        return false;
    errno = 0;
    char* end;
    *value = strtol(body.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && end != body.c_str();
}

// sysfs_streq: equal, ignoring one trailing newline.
static bool sysfsEquals(const std::string& text, const char* word)
{
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    return body == word;
}

// The bus number of "/dev/i2c-N", or -1 for any other path.
static int i2cBusNumber(const std::string& path)
{
    static const std::string prefix = "/dev/i2c-";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return -1;
    std::string number = path.substr(prefix.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        (number.size() > 1 && number[0] == '0') || number.size() > 9)
        return -1;
    return std::stoi(number);
}

bool VirtualBoard::lookup(const std::string& path, NodeKind* kind, int* gpio) const
{
    if (path == "/run/machine.id") {
        *kind = NodeKind::MachineId;
        return machineId_.has_value();
    }
    if (path == "/sys/class/gpio/export") {
        *kind = NodeKind::Export;
        return true;
    }
    if (path == "/sys/class/gpio/unexport") {
        *kind = NodeKind::Unexport;
        return true;
    }
    if (path == "/dev/spidev1.1") {
        *kind = NodeKind::Spidev;
        return spi_;
    }
    if (int bus = i2cBusNumber(path); bus >= 0) {
        *kind = NodeKind::I2c;
        return i2cBuses_.count(bus) != 0;
    }
    static const std::string gpioDir = "/sys/class/gpio/gpio";
    if (path.compare(0, gpioDir.size(), gpioDir) != 0)
        return false;
    size_t slash = path.find('/', gpioDir.size());
    if (slash == std::string::npos)
        return false;
    std::string number = path.substr(gpioDir.size(), slash - gpioDir.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        (number.size() > 1 && number[0] == '0') || number.size() > 9)
        return false;
    *gpio = std::stoi(number);
    auto line = lines_.find(*gpio);
    if (line == lines_.end() || !line->second.exported)
        return false;  // gpioN/ exists only while the line is exported
    std::string attribute = path.substr(slash + 1);
    if (attribute == "direction")
        *kind = NodeKind::Direction;
    else if (attribute == "value")
        *kind = NodeKind::Value;
    else if (attribute == "edge")
        *kind = NodeKind::Edge;
    else
        return false;
    return true;
}

int VirtualBoard::open(const char* path, int flags)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int accmode = flags & O_ACCMODE;
    const char* mode = accmode == O_RDONLY ? "r" : accmode == O_WRONLY ? "w" : "rw";
    const std::string line = std::string("open ") + path + " " + mode;

    NodeKind kind;
    int gpio = -1;
    if (!lookup(path, &kind, &gpio))
        return fail(line, ENOENT);
    // export and unexport are write-only attributes, the board-name file is
    // only read here.
    const bool readable = kind != NodeKind::Export && kind != NodeKind::Unexport;
    const bool writable = kind != NodeKind::MachineId;
    if ((accmode != O_WRONLY && !readable) || (accmode != O_RDONLY && !writable))
        return fail(line, EACCES);

    int fd = kFirstDescriptor;
    while (files_.count(fd))
        fd++;
    OpenFile f{kind, path, accmode};
    f.gpio = gpio;
    if (kind == NodeKind::I2c)
        f.i2cBus = i2cBusNumber(path);
    files_.emplace(fd, f);
    traceLine(line);
    return fd;
}

int VirtualBoard::close(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = "close " + fdName(fd);
    if (!file(fd))
        return fail(line, EBADF);
    files_.erase(fd);
    traceLine(line);
    return 0;
}

ssize_t VirtualBoard::readNode(OpenFile& f, void* buf, size_t count, std::string* data)
{
    std::string content;
    switch (f.kind) {
    case NodeKind::MachineId: content = *machineId_; break;
    case NodeKind::Value: content = lines_[f.gpio].level ? "1\n" : "0\n"; break;
    case NodeKind::Direction: content = lines_[f.gpio].output ? "out\n" : "in\n"; break;
    case NodeKind::Edge: content = lines_[f.gpio].edge + "\n"; break;
    case NodeKind::Spidev: {
        // Half-duplex read: zeros clocked out, nothing wired to MISO.
        size_t n = count > kSpidevBufferSize ? kSpidevBufferSize : count;
        content.assign(n, '\0');
        for (size_t i = 0; i < n && chain_; i++)
            chain_->shiftIn(0);
        memcpy(buf, content.data(), n);
        *data = content;
        return static_cast<ssize_t>(n);
    }
    case NodeKind::I2c: {
        // One read message from the selected address; -error when refused.
        size_t n = count > kI2cDevMaxTransfer ? kI2cDevMaxTransfer : count;
        std::vector<uint8_t> bytes(n);
        int error = i2cBuses_.at(f.i2cBus).read(f.i2cAddress, bytes.data(), n);
        if (error != 0)
            return -error;
        memcpy(buf, bytes.data(), n);
        data->assign(bytes.begin(), bytes.end());
        return static_cast<ssize_t>(n);
    }
    default: break;
    }
    size_t offset = static_cast<size_t>(f.offset);
    size_t n = offset < content.size() ? content.size() - offset : 0;
    if (n > count)
        n = count;
    memcpy(buf, content.data() + offset, n);
    f.offset += static_cast<off_t>(n);
    data->assign(content, offset < content.size() ? offset : content.size(), n);
    return static_cast<ssize_t>(n);
}

ssize_t VirtualBoard::read(int fd, void* buf, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string prefix = "read " + fdName(fd) + " ";
    OpenFile* f = file(fd);
    if (!f || f->accmode == O_WRONLY)
        return fail(prefix + "\"\"", EBADF);
    if (f->stale)
        return fail(prefix + "\"\"", ENODEV);
    std::string data;
    ssize_t n = readNode(*f, buf, count, &data);
    if (n < 0)
        return fail(prefix + "\"\"", static_cast<int>(-n));
    traceLine(prefix + "\"" + escapeBytes(data.data(), data.size()) + "\"");
    return n;
}

void VirtualBoard::drive(int gpio, int level)
{
    Line& l = lines_[gpio];
    const int before = l.level;
    l.level = level ? 1 : 0;
    if (gpio == loadGpio_ && chain_ && before == 0 && l.level == 1)
        chain_->latch();
}

int VirtualBoard::writeNode(OpenFile& f, const std::string& data)
{
    long number;
    switch (f.kind) {
    case NodeKind::Export: {
        if (!parseNumber(data, &number) || !lines_.count(static_cast<int>(number)))
            return EINVAL;  // no such line
        Line& l = lines_[static_cast<int>(number)];
        if (l.exported)
            return EBUSY;
        l.exported = true;
        l.edge = "none";
        return 0;
    }
    case NodeKind::Unexport: {
        if (!parseNumber(data, &number) || !lines_.count(static_cast<int>(number)))
            return EINVAL;
        Line& l = lines_[static_cast<int>(number)];
        if (!l.exported)
            return EINVAL;
        l.exported = false;
        for (auto& open : files_) {
            if (open.second.gpio == number)
                open.second.stale = true;  // its gpioN/ files are gone
        }
        return 0;
    }
    case NodeKind::Direction: {
        Line& l = lines_[f.gpio];
        if (sysfsEquals(data, "in")) {
            l.output = false;
        } else if (sysfsEquals(data, "out") || sysfsEquals(data, "low")) {
            l.output = true;
            drive(f.gpio, 0);
        } else if (sysfsEquals(data, "high")) {
            l.output = true;
            drive(f.gpio, 1);
        } else {
            return EINVAL;
        }
        return 0;
    }
    case NodeKind::Value:
        if (!lines_[f.gpio].output)
            return EPERM;  // an input line cannot be driven
        if (!parseNumber(data, &number))
            return EINVAL;
        drive(f.gpio, number != 0);
        return 0;
    case NodeKind::Edge: {
        static const char* const kinds[] = {"none", "rising", "falling", "both"};
        for (const char* kind : kinds) {
            if (sysfsEquals(data, kind)) {
                lines_[f.gpio].edge = kind;
                return 0;
            }
        }
        return EINVAL;
    }
    case NodeKind::Spidev:
        if (data.size() > kSpidevBufferSize)
            return EMSGSIZE;
        for (unsigned char c : data) {
            if (chain_)
                chain_->shiftIn(c);
        }
        return 0;
    case NodeKind::I2c:
        // One write message to the selected address.
        return i2cBuses_.at(f.i2cBus).write(
            f.i2cAddress, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    default:
        return EBADF;
    }
}

ssize_t VirtualBoard::write(int fd, const void* buf, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    OpenFile* f = file(fd);
    if (f && f->kind == NodeKind::I2c && count > kI2cDevMaxTransfer)
        count = kI2cDevMaxTransfer;  // i2c-dev sends the first part only
    const std::string data(static_cast<const char*>(buf), count);
    const std::string line = "write " + fdName(fd) + " \"" + escapeBytes(buf, count) + "\"";
    if (!f || f->accmode == O_RDONLY)
        return fail(line, EBADF);
    if (f->stale)
        return fail(line, ENODEV);
    int error = writeNode(*f, data);
    if (error != 0)
        return fail(line, error);
    traceLine(line);
    return static_cast<ssize_t>(count);
}

off_t VirtualBoard::lseek(int fd, off_t offset, int whence)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = "lseek " + fdName(fd) + " " + std::to_string(offset);
    OpenFile* f = file(fd);
    if (!f)
        return fail(line, EBADF);
    if (f->kind == NodeKind::Spidev || f->kind == NodeKind::I2c)
        return fail(line, ESPIPE);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->offset : -1;
    if (base < 0 || base + offset < 0)
        return fail(line, EINVAL);
    f->offset = base + offset;
    traceLine(line);
    return f->offset;
}

int VirtualBoard::spiTransfer(int fd, OpenFile& f, unsigned long arg)
{
    const spi_ioc_transfer* t = reinterpret_cast<const spi_ioc_transfer*>(arg);
    const uint8_t* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(t->tx_buf));
    uint8_t* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t->rx_buf));
    const uint32_t length = t->len;

    std::string line = "spi " + fdName(fd) + " tx=";
    line += tx ? hexBytes(tx, length <= kSpidevBufferSize ? length : 0) : "-";
    const std::string tail =
        " speed=" + std::to_string(t->speed_hz) + " bits=" + std::to_string(t->bits_per_word);
    if (length > kSpidevBufferSize)
        return fail(line + " rx=-" + tail, EMSGSIZE);
    if (t->bits_per_word != 0 && t->bits_per_word != 8)
        return fail(line + " rx=-" + tail, EINVAL);
    (void)f;

    // Nothing drives MISO: the master receives zeros.
    for (uint32_t i = 0; i < length; i++) {
        uint8_t byte = tx ? tx[i] : 0;
        if (chain_)
            chain_->shiftIn(byte);
        if (rx)
            rx[i] = 0;
    }
    line += " rx=";
    line += rx ? hexBytes(rx, length) : "-";
    traceLine(line + tail);
    return static_cast<int>(length);
}

int VirtualBoard::ioctl(int fd, unsigned long request, unsigned long arg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    OpenFile* f = file(fd);
    if (request == SPI_IOC_MESSAGE(1)) {
        if (!f || f->kind != NodeKind::Spidev) {
            const std::string line = "spi " + fdName(fd) + " tx=- rx=- speed=0 bits=0";
            return fail(line, f ? ENOTTY : EBADF);
        }
        return spiTransfer(fd, *f, arg);
    }

    std::string name;
    std::string value;
    if (request == SPI_IOC_WR_MODE) {
        name = "SPI_IOC_WR_MODE";
        value = std::to_string(*reinterpret_cast<const uint8_t*>(arg));
    } else if (request == SPI_IOC_WR_MAX_SPEED_HZ) {
        name = "SPI_IOC_WR_MAX_SPEED_HZ";
        value = std::to_string(*reinterpret_cast<const uint32_t*>(arg));
    } else if (request == I2C_SLAVE) {
        name = "I2C_SLAVE";
        value = std::to_string(arg);
    } else {
        char hex[32];
        snprintf(hex, sizeof hex, "0x%lx", request);
        name = hex;
        value = std::to_string(arg);
    }
    const std::string line = "ioctl " + fdName(fd) + " " + name + " " + value;
    if (!f)
        return fail(line, EBADF);
    if (f->kind == NodeKind::I2c && request == I2C_SLAVE) {
        // Only selects the address; nothing goes out on the bus yet.
        if (int error = i2cBuses_.at(f->i2cBus).select(arg))
            return fail(line, error);
        f->i2cAddress = static_cast<int>(arg);
        traceLine(line);
        return 0;
    }
    if (f->kind != NodeKind::Spidev ||
        (request != SPI_IOC_WR_MODE && request != SPI_IOC_WR_MAX_SPEED_HZ))
        return fail(line, ENOTTY);
    if (request == SPI_IOC_WR_MODE)
        f->spiMode = *reinterpret_cast<const uint8_t*>(arg);
    else
        f->spiSpeed = *reinterpret_cast<const uint32_t*>(arg);
    traceLine(line);
    return 0;
}

int VirtualBoard::poll(struct pollfd* fds, nfds_t nfds, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::string names;
    int ready = 0;
    for (nfds_t i = 0; i < nfds; i++) {
        fds[i].revents = 0;
        if (!file(fds[i].fd))
            fds[i].revents = POLLNVAL;
        if (fds[i].revents)
            ready++;
        names += (i ? "," : "") + fdName(fds[i].fd);
    }
    if (ready == 0 && timeoutMs > 0) {
        if (virtualClock_) {
            now_ += static_cast<int64_t>(timeoutMs) * 1000;
        } else {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            lock.lock();
        }
    }
    std::string events;
    for (nfds_t i = 0; i < nfds; i++)
        events += (i ? "," : "") + pollEventNames(fds[i].revents);
    traceLine("poll " + names + " " + std::to_string(timeoutMs) + " -> " + events);
    return ready;
}

int VirtualBoard::system(const char* command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
    traceLine("system \"" + escapeBytes(command, strlen(command)) + "\"");
    return 0;
}

int VirtualBoard::clockMonotonic(struct timespec* ts)
{
    if (!virtualClock_)
        return clock_gettime(CLOCK_MONOTONIC, ts);
    std::lock_guard<std::mutex> lock(mutex_);
    ts->tv_sec = static_cast<time_t>(now_ / 1000000);
    ts->tv_nsec = static_cast<long>(now_ % 1000000) * 1000;
    return 0;
}

int VirtualBoard::usleep(unsigned int usec)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        traceLine("usleep " + std::to_string(usec));
        if (virtualClock_)
            now_ += usec;
    }
    if (!virtualClock_)
        ::usleep(usec);
    if (onSleep_)
        onSleep_();
    return 0;
}

int VirtualBoard::startThread(void* (*body)(void*), void* arg)
{
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, body, arg);
    if (err == 0)
        pthread_detach(thread);
    return err;
}

// --- What a test looks at -----------------------------------------------

bool VirtualBoard::exported(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lines_.find(gpio);
    return it != lines_.end() && it->second.exported;
}

std::string VirtualBoard::direction(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lines_.find(gpio);
    if (it == lines_.end() || !it->second.exported)
        return "";
    return it->second.output ? "out" : "in";
}

int VirtualBoard::level(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lines_.find(gpio);
    return it != lines_.end() ? it->second.level : 0;
}

void VirtualBoard::setInput(int gpio, int level)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.count(gpio) && !lines_[gpio].output)
        lines_[gpio].level = level ? 1 : 0;
}

std::vector<std::string> VirtualBoard::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> VirtualBoard::trace() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

void VirtualBoard::clearTrace()
{
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.clear();
}

int VirtualBoard::openDescriptors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(files_.size());
}

std::string VirtualBoard::picture() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chain_ ? chain_->picture() : "";
}

std::vector<uint8_t> VirtualBoard::i2cRegisters(int bus, int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = i2cBuses_.find(bus);
    const I2cRegisterFile* device = it != i2cBuses_.end() ? it->second.device(address) : nullptr;
    if (!device)
        return {};
    return std::vector<uint8_t>(device->registers().begin(), device->registers().end());
}

int64_t VirtualBoard::now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

}  // namespace sim
