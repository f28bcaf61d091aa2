// The fluent builder of virtual_board.h: the board's configuration, and
// build(), which makes the board and installs it.
#include <string>
#include <vector>

#include "gorvane_boards.h"
#include "virtual_board.h"

namespace sim {

// Lists the table's names by board index with one trailing newline dropped, so "Le potato\n"
// becomes "Le potato" and names without a newline stay as they are.
std::vector<std::string> BoardBuilder::boardNames()
{
    std::vector<std::string> names;
    for (int board = 0; board < gvn::kBoardCount; board++) {
        std::string entry = gvn::boardName(board);
        if (!entry.empty() && entry.back() == '\n')
            entry.pop_back();
        names.push_back(entry);
    }
    return names;
}

// Matches exactly and case-sensitively against those stripped names; the first match wins, and an
// unknown name gives -1.
int BoardBuilder::findBoard(const std::string& name)
{
    const std::vector<std::string> names = boardNames();
    for (size_t board = 0; board < names.size(); board++) {
        if (names[board] == name)
            return static_cast<int>(board);
    }
    return -1;
}

// An unknown name leaves board_ at -1, which makes tableControllers do nothing and build return
// null.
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

// Unlike never calling machineId, this marks the choice as made while leaving no content.
BoardBuilder& BoardBuilder::noMachineId()
{
    machineId_.reset();
    machineIdSet_ = true;
    return *this;
}

BoardBuilder& BoardBuilder::deviceTreeModel(const std::string& model)
{
    deviceTreeModel_ = model;
    return *this;
}

// Chips are kept in call order, and adding any of them stops tableControllers from adding the
// table's chips.
BoardBuilder& BoardBuilder::gpiochip(const std::string& label, int base, int ngpio)
{
    chips_.push_back(GpioChip{label, base, ngpio});
    return *this;
}

// Fills the chips from the board's table only when no gpiochip call came first and board() has
// already named a known board, so call it after board().
BoardBuilder& BoardBuilder::tableControllers()
{
    if (!chips_.empty() || board_ < 0)
        return *this;
    const gvn::ControllerSet set = gvn::renumberedControllers(board_);
    for (int i = 0; i < set.count; i++)
        chips_.push_back(GpioChip{set.controllers[i].label, set.controllers[i].legacyBase, set.controllers[i].lines});
    return *this;
}

BoardBuilder& BoardBuilder::noSysfsGpio()
{
    sysfsGpio_ = false;
    return *this;
}

BoardBuilder& BoardBuilder::lateWakeups(int64_t microseconds)
{
    lateWakeups_ = microseconds;
    return *this;
}

BoardBuilder& BoardBuilder::modules(int count)
{
    modules_ = count;
    return *this;
}

BoardBuilder& BoardBuilder::chainOn(const std::string& spidevPath)
{
    spiPath_ = spidevPath;
    return *this;
}

// loadOnChipSelect and loadPin exclude each other, so whichever is called last decides.
BoardBuilder& BoardBuilder::loadOnChipSelect()
{
    loadOnChipSelect_ = true;
    loadPin_ = -1;
    return *this;
}

BoardBuilder& BoardBuilder::loadPin(int headerPin)
{
    loadOnChipSelect_ = false;
    loadPin_ = headerPin;
    return *this;
}

BoardBuilder& BoardBuilder::noSpi()
{
    spi_ = false;
    return *this;
}

BoardBuilder& BoardBuilder::realClock()
{
    virtualClock_ = false;
    return *this;
}

BoardBuilder& BoardBuilder::startTime(int64_t microseconds)
{
    startTime_ = microseconds;
    return *this;
}

BoardBuilder& BoardBuilder::traceTo(FILE* file)
{
    traceFile_ = file;
    return *this;
}

BoardBuilder& BoardBuilder::untraced()
{
    traced_ = false;
    return *this;
}

BoardBuilder& BoardBuilder::onPollChange(std::function<void()> hook)
{
    pollChange_ = std::move(hook);
    return *this;
}

BoardBuilder& BoardBuilder::i2cBus(int bus)
{
    // Indexing the map creates the bus with no devices if it does not exist yet; the i2c calls
    // below create it the same way.
    i2cBuses_[bus];
    return *this;
}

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

BoardBuilder& BoardBuilder::i2cSmbusOnly(int bus)
{
    i2cBuses_[bus].smbusOnly();
    return *this;
}

// Returns null for an unknown board; otherwise the board is installed before the caller receives
// sole ownership of it.
std::unique_ptr<VirtualBoard> BoardBuilder::build()
{
    if (board_ < 0)
        return nullptr;
    std::unique_ptr<VirtualBoard> board(new VirtualBoard(*this));
    VirtualBoard::install(board.get());
    return board;
}

}  // namespace sim
