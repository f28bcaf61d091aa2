#include "virtual_board.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "gorvane_boards.h"
#include "trace_format.h"

namespace sim {

static std::atomic<VirtualBoard*> installed{nullptr};
// The board that started the calling thread; null on the test's threads.
static thread_local const VirtualBoard* boardOfThread = nullptr;

static const int kFirstDescriptor = 3;
// i2c-dev moves at most this many bytes in one read or write.
static const size_t kI2cDevMaxTransfer = 8192;

// --- Builder ------------------------------------------------------------

int BoardBuilder::findBoard(const std::string& name)
{
    for (int board = 0; gvn::szBoardNames[board] != nullptr; board++) {
        std::string entry = gvn::szBoardNames[board];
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
                                      : std::optional<std::string>(gvn::szBoardNames[config.board_])),
      spi_(config.spi_),
      i2cBuses_(config.i2cBuses_),
      virtualClock_(config.virtualClock_),
      loadGpio_(gvn::pinToGPIO(config.board_, 24)),
      traceFile_(config.traceFile_),
      now_(config.startTime_)
{
    // The board's lines: every GPIO of its pin map, and its IR line.
    for (int pin = 0; pin < gvn::iPinListSize[board_]; pin++) {
        if (gvn::iPinLists[board_][pin] >= 0)
            lines_[gvn::iPinLists[board_][pin]];
    }
    if (gvn::iIR_GPIO[board_] != 0)
        lines_[gvn::iIR_GPIO[board_]];
    if (spi_)
        chain_ = std::make_unique<Max7219Chain>(config.modules_);
}

VirtualBoard::~VirtualBoard()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (liveThreads_ > 0) {
            // They would go on calling into whatever board comes next.
            fprintf(stderr, "virtual board: destroyed with %d board thread(s) still running\n",
                    liveThreads_);
            abort();
        }
    }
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
    const std::string line = std::string("open ") + path + " " + accessModeName(flags);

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
    // A sysfs attribute opened afresh polls as notified until its first
    // read, as kernfs does (the file's event count starts behind the node's).
    f.notified = kind != NodeKind::MachineId && kind != NodeKind::Spidev &&
                 kind != NodeKind::I2c;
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
        std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(buf));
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
    const bool fromStart = f->offset == 0;
    ssize_t n = readNode(*f, buf, count, &data);
    if (n < 0)
        return fail(prefix + "\"\"", static_cast<int>(-n));
    // Reading from offset 0 shows the attribute afresh and acknowledges
    // its notification; reads further on do not.
    if (fromStart)
        f->notified = false;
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
        l.edge = "none";
        for (auto& open : files_) {
            if (open.second.gpio == number)
                open.second.stale = true;  // its gpioN/ files are gone
        }
        if (!virtualClock_)
            wakeReady();  // a removed attribute polls as notified
        return 0;
    }
    case NodeKind::Direction: {
        Line& l = lines_[f.gpio];
        if (sysfsEquals(data, "in")) {
            l.output = false;
        } else if (sysfsEquals(data, "out") || sysfsEquals(data, "low") ||
                   sysfsEquals(data, "high")) {
            // gpiolib will not turn a line that raises edge interrupts
            // into an output.
            if (l.edge != "none")
                return EIO;
            l.output = true;
            drive(f.gpio, sysfsEquals(data, "high") ? 1 : 0);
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
                Line& l = lines_[f.gpio];
                // An output line cannot be used as an interrupt.
                if (l.output && strcmp(kind, "none") != 0)
                    return EIO;
                l.edge = kind;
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

    const size_t txShown = length <= kSpidevBufferSize ? length : 0;
    if (length > kSpidevBufferSize)
        return fail(spiTransferLine(fdName(fd), *t, txShown, nullptr), EMSGSIZE);
    if (t->bits_per_word != 0 && t->bits_per_word != 8)
        return fail(spiTransferLine(fdName(fd), *t, txShown, nullptr), EINVAL);
    (void)f;

    // Nothing drives MISO: the master receives zeros.
    for (uint32_t i = 0; i < length; i++) {
        uint8_t byte = tx ? tx[i] : 0;
        if (chain_)
            chain_->shiftIn(byte);
        if (rx)
            rx[i] = 0;
    }
    traceLine(spiTransferLine(fdName(fd), *t, txShown, rx));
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

    const std::string line = "ioctl " + fdName(fd) + " " + ioctlRequestText(request, arg);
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

// What poll reports for one entry. Every file here polls as readable and
// writable (kernfs and spidev have no poll of their own beyond that); a
// sysfs attribute adds POLLERR|POLLPRI while it is notified, and always
// once its line is unexported. Negative descriptors are skipped.
short VirtualBoard::pollEvents(const struct pollfd& p)
{
    if (p.fd < 0)
        return 0;
    OpenFile* f = file(p.fd);
    if (!f)
        return POLLNVAL;
    short mask = POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM;
    if (f->stale || f->notified)
        mask |= POLLERR | POLLPRI;
    return mask & (p.events | POLLERR | POLLHUP);
}

int VirtualBoard::pollResults(struct pollfd* fds, nfds_t nfds)
{
    int ready = 0;
    for (nfds_t i = 0; i < nfds; i++) {
        fds[i].revents = pollEvents(fds[i]);
        if (fds[i].revents)
            ready++;
    }
    return ready;
}

bool VirtualBoard::ready(const Waiter& w)
{
    for (nfds_t i = 0; i < w.nfds; i++) {
        if (pollEvents(w.fds[i]))
            return true;
    }
    return false;
}

bool VirtualBoard::onBoardThread() const
{
    return boardOfThread == this;
}

// Blocks the calling board thread until the clock's advancer wakes it.
void VirtualBoard::block(std::unique_lock<std::mutex>& lock, Waiter& w)
{
    waiters_.push_back(&w);
    if (w.board)
        blockedThreads_++;
    quiet_.notify_all();
    w.cv.wait(lock, [&] { return w.woken; });
}

// Real clock: wakes every waiter whose descriptors are ready now.
void VirtualBoard::wakeReady()
{
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        Waiter* w = *it;
        if (!ready(*w)) {
            ++it;
            continue;
        }
        it = waiters_.erase(it);
        if (w->board)
            blockedThreads_--;
        w->woken = true;
        w->cv.notify_one();
    }
}

void VirtualBoard::waitQuiet(std::unique_lock<std::mutex>& lock)
{
    quiet_.wait(lock, [&] { return blockedThreads_ == liveThreads_; });
}

// Wakes the blocked threads that are due now (deadline reached or a
// descriptor ready), one at a time in the order they blocked, letting each
// run until every board thread is blocked again or has ended.
void VirtualBoard::wakeDue(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        waitQuiet(lock);
        auto it = waiters_.begin();
        while (it != waiters_.end() && (*it)->deadline > now_ && !ready(**it))
            ++it;
        if (it == waiters_.end())
            return;
        Waiter* w = *it;
        waiters_.erase(it);
        if (w->board)
            blockedThreads_--;
        w->woken = true;
        w->cv.notify_one();
    }
}

void VirtualBoard::applyDue()
{
    while (!schedule_.empty() && schedule_.begin()->first <= now_) {
        const Scheduled change = schedule_.begin()->second;
        schedule_.erase(schedule_.begin());
        changeInput(change.gpio, change.level);
    }
}

// Moves the virtual clock to target in steps (see the header), or until the
// caller's own poll (self, not among the waiters) is ready.
void VirtualBoard::runUntil(std::unique_lock<std::mutex>& lock, int64_t target, const Waiter* self)
{
    for (;;) {
        applyDue();
        wakeDue(lock);
        if (self && ready(*self))
            return;
        // A woken thread may have scheduled a change for now.
        if (!schedule_.empty() && schedule_.begin()->first <= now_)
            continue;
        if (now_ >= target)
            return;
        int64_t next = target;
        if (!schedule_.empty() && schedule_.begin()->first < next)
            next = schedule_.begin()->first;
        for (const Waiter* w : waiters_) {
            if (w->deadline < next)
                next = w->deadline;
        }
        if (next == kForever) {
            fputs("virtual board: poll would wait forever: nothing scheduled, no deadline\n", stderr);
            abort();
        }
        now_ = next;
    }
}

void VirtualBoard::beginAdvance(std::unique_lock<std::mutex>& lock)
{
    if (onBoardThread()) {
        // It would wait for itself to block.
        fputs("virtual board: the clock advanced from a board thread\n", stderr);
        abort();
    }
    quiet_.wait(lock, [&] { return !advancing_; });
    advancing_ = true;
}

void VirtualBoard::endAdvance()
{
    advancing_ = false;
    quiet_.notify_all();
}

int VirtualBoard::poll(struct pollfd* fds, nfds_t nfds, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::string names;
    for (nfds_t i = 0; i < nfds; i++)
        names += (i ? "," : "") + fdName(fds[i].fd);

    int ready = pollResults(fds, nfds);
    if (ready == 0 && timeoutMs != 0) {
        Waiter w;
        w.fds = fds;
        w.nfds = nfds;
        w.board = onBoardThread();
        if (virtualClock_) {
            w.deadline = timeoutMs < 0 ? kForever : now_ + static_cast<int64_t>(timeoutMs) * 1000;
            if (w.board) {
                block(lock, w);
            } else {
                // The test's own thread moves the clock while it waits.
                beginAdvance(lock);
                runUntil(lock, w.deadline, &w);
                endAdvance();
            }
        } else {
            w.deadline = kForever;
            waiters_.push_back(&w);
            if (w.board)
                blockedThreads_++;
            quiet_.notify_all();
            auto woken = [&] { return w.woken; };
            if (timeoutMs < 0)
                w.cv.wait(lock, woken);
            else
                w.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
            if (!w.woken) {
                waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
                if (w.board)
                    blockedThreads_--;
            }
        }
        ready = pollResults(fds, nfds);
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
        std::unique_lock<std::mutex> lock(mutex_);
        traceLine("usleep " + std::to_string(usec));
        if (virtualClock_) {
            if (onBoardThread()) {
                Waiter w;
                w.fds = nullptr;
                w.nfds = 0;
                w.deadline = now_ + usec;
                w.board = true;
                block(lock, w);
            } else {
                beginAdvance(lock);
                runUntil(lock, now_ + usec, nullptr);
                endAdvance();
            }
        }
    }
    if (!virtualClock_)
        ::usleep(usec);
    if (onSleep_)
        onSleep_();
    return 0;
}

struct ThreadStart {
    VirtualBoard* board;
    void* (*body)(void*);
    void* arg;
};

void* VirtualBoard::threadMain(void* start)
{
    std::unique_ptr<ThreadStart> s(static_cast<ThreadStart*>(start));
    boardOfThread = s->board;
    s->body(s->arg);
    // The board may be gone as soon as this returns.
    s->board->threadEnded();
    return nullptr;
}

void VirtualBoard::threadEnded()
{
    std::lock_guard<std::mutex> lock(mutex_);
    liveThreads_--;
    quiet_.notify_all();
}

int VirtualBoard::startThread(void* (*body)(void*), void* arg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (threadError_ != 0) {
        traceLine("thread -> " + errnoName(threadError_));
        return threadError_;
    }
    // Counted before it runs, so the clock cannot move on before it has
    // blocked for the first time.
    liveThreads_++;
    auto* start = new ThreadStart{this, body, arg};
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, threadMain, start);
    if (err != 0) {
        liveThreads_--;
        delete start;
        traceLine("thread -> " + errnoName(err));
        return err;
    }
    pthread_detach(thread);
    traceLine("thread");
    return 0;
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

std::string VirtualBoard::edge(int gpio) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lines_.find(gpio);
    return it != lines_.end() ? it->second.edge : "none";
}

// Sets an input line's level (-1 toggles it) and notifies the line's open
// value files when the change is an edge of the kind selected.
void VirtualBoard::changeInput(int gpio, int level)
{
    auto it = lines_.find(gpio);
    if (it == lines_.end() || it->second.output)
        return;
    Line& l = it->second;
    const int before = l.level;
    l.level = level < 0 ? !before : level ? 1 : 0;
    if (l.level == before || !l.exported)
        return;
    const bool rising = l.level == 1;
    if (l.edge == "both" || (l.edge == "rising" && rising) || (l.edge == "falling" && !rising)) {
        for (auto& open : files_) {
            if (open.second.kind == NodeKind::Value && open.second.gpio == gpio)
                open.second.notified = true;
        }
    }
    if (!virtualClock_)
        wakeReady();
}

void VirtualBoard::setInput(int gpio, int level)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changeInput(gpio, level ? 1 : 0);
    if (virtualClock_ && !onBoardThread()) {
        beginAdvance(lock);
        runUntil(lock, now_, nullptr);
        endAdvance();
    }
}

void VirtualBoard::schedule(int gpio, const std::vector<Change>& changes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Change& c : changes)
        schedule_.emplace(c.time, Scheduled{gpio, c.level ? 1 : 0});
}

void VirtualBoard::pulses(int gpio, int64_t start, const std::vector<int64_t>& gaps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t t = start;
    schedule_.emplace(t, Scheduled{gpio, -1});
    for (int64_t gap : gaps) {
        t += gap;
        schedule_.emplace(t, Scheduled{gpio, -1});
    }
}

void VirtualBoard::advance(int64_t microseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t target = now_ + microseconds;
    if (!virtualClock_)
        return;
    beginAdvance(lock);
    runUntil(lock, target, nullptr);
    endAdvance();
}

void VirtualBoard::advanceTo(int64_t time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!virtualClock_)
        return;
    beginAdvance(lock);
    runUntil(lock, time, nullptr);
    endAdvance();
}

void VirtualBoard::settle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!virtualClock_) {
        waitQuiet(lock);
        return;
    }
    beginAdvance(lock);
    runUntil(lock, now_, nullptr);
    endAdvance();
}

int VirtualBoard::liveThreads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return liveThreads_;
}

int VirtualBoard::blockedThreads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blockedThreads_;
}

void VirtualBoard::failThreadStarts(int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    threadError_ = error;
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

std::string VirtualBoard::descriptorName(int fd) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fdName(fd);
}

int VirtualBoard::injectFailure(const std::string& line, int error, int releasing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (releasing != -1)
        files_.erase(releasing);
    return fail(line, error);
}

}  // namespace sim
