// Serves the board's files through libfuse3's low-level API; the version define must come before
// fuse_lowlevel.h so the library exposes that version's operation table. Paths are turned into
// inodes on first sight, and each request maps its inode back to a path. A path's kind comes from
// the configured roots and the board, and its mode and group are set to match sysfs and /dev.
// Opens, reads, writes, ioctls and polls are relayed to the board through the board descriptor
// kept in the open file's handle. Poll handles are kept per descriptor until pollChanged notifies
// them or release drops them. mount must succeed before serve, which runs the request loop and
// tears the session down.
#define FUSE_USE_VERSION 35
#include "board_filesystem.h"

#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "caller_memory.h"
#include "ioctl_relay.h"

namespace vboard {

BoardFilesystem::BoardFilesystem(sim::VirtualBoard& board, std::vector<std::string> roots)
    : board_(board), roots_(std::move(roots)), started_(time(nullptr))
{
    // Must be the first inodeOf call: the kernel names the mount's root only by inode 1, and
    // pathOf(1) has to give "/".
    inodeOf("/");  // FUSE_ROOT_ID, 1
}

BoardFilesystem::~BoardFilesystem()
{
    // Handles still waiting when the filesystem goes are never notified, only destroyed.
    std::lock_guard<std::mutex> lock(pollMutex_);
    for (auto& entry : polls_)
        fuse_pollhandle_destroy(entry.second);
}

// The '/' check keeps siblings apart: "/dev/i2c-10" is not under root "/dev/i2c-1", while
// "/dev/i2c-1" itself is.
static bool under(const std::string& path, const std::string& root)
{
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// The first root that the path lies in or above decides the kind. "/" counts as a directory even
// when no root is given.
BoardFilesystem::Kind BoardFilesystem::kindOf(const std::string& path) const
{
    for (const std::string& root : roots_) {
        if (under(path, root)) {
            const int kind = board_.entryKind(path);
            return kind == sim::VirtualBoard::kDirectory ? kDirectory
                   : kind == sim::VirtualBoard::kFile    ? kFile
                   : kind == sim::VirtualBoard::kLink    ? kLink
                                                         : kNothing;
        }
        // The path is an ancestor of this root, as "/sys" is of "/sys/class/gpio", so the path
        // exists only as a directory on the way down.
        if (path == "/" || under(root, path))
            return kDirectory;  // a directory above the board's files
    }
    return path == "/" ? kDirectory : kNothing;
}

// Inside a root, the listing is the board's own, and other roots are ignored. Above the roots,
// each name is the next component of a root lying below the directory.
std::vector<std::string> BoardFilesystem::namesIn(const std::string& directory) const
{
    std::vector<std::string> names;
    for (const std::string& root : roots_) {
        if (under(directory, root)) {
            char buffer[65536];
            const ssize_t used = board_.listDirectory(directory.c_str(), buffer, sizeof buffer);
            // The board fills the buffer with NUL-terminated names up to used bytes, and each step
            // skips a name and its terminator. A used of 0 or less lists nothing.
            for (ssize_t at = 0; at < used; at += static_cast<ssize_t>(strlen(buffer + at)) + 1)
                names.push_back(buffer + at);
            return names;
        }
        const std::string prefix = directory == "/" ? "/" : directory + "/";
        if (root.compare(0, prefix.size(), prefix) == 0) {
            // For directory "/sys" and root "/sys/class/gpio", the prefix is "/sys/", the next '/'
            // is at 10, and the name is substr(5, 5) = "class". A root with no further slash, such
            // as "/run/machine.id" under "/run", gets npos from find, so substr takes the rest:
            // "machine.id".
            const std::string name =
                root.substr(prefix.size(), root.find('/', prefix.size()) - prefix.size());
            // Roots sharing a component, such as "/sys/class/gpio" and "/sys/devices/platform/soc"
            // under "/", would otherwise list "sys" twice.
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }
    return names;
}

// As sysfs and devtmpfs give them once udev has run the rules of the
// ledscroll package (and i2c-tools'): attributes that only take writes, or
// only reads, the line's controls and the devices for their groups, and the
// rest root's.
unsigned BoardFilesystem::modeOf(const std::string& path, Kind kind) const
{
    // Checked in order: directories, links, devices under /dev at 0660, files outside /sys
    // read-only, then sysfs attributes by name. For example, "/sys/class/gpio/export" gets 0220
    // and can only be written.
    if (kind == kDirectory)
        return S_IFDIR | 0755;
    if (kind == kLink)
        return S_IFLNK | 0777;
    // A path without '/' gets npos from rfind, and npos + 1 wraps to 0, so the whole path is the
    // name.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (path.compare(0, 5, "/dev/") == 0)
        return S_IFREG | 0660;
    if (path.compare(0, 5, "/sys/") != 0)
        return S_IFREG | 0444;
    if (name == "export" || name == "unexport")
        return S_IFREG | 0220;
    if (name == "direction" || name == "value" || name == "edge" || name == "active_low")
        return S_IFREG | 0664;
    if (name == "uevent" || name == "control")
        return S_IFREG | 0644;
    return S_IFREG | 0444;
}

// Only files get a group; directories and links stay root's. The gpio names must match modeOf's
// group-writable ones, or a group member would get the group without the write bit. The 11 and 9
// are the lengths of the prefixes compared.
gid_t BoardFilesystem::groupOf(const std::string& path, Kind kind) const
{
    if (kind != kFile)
        return 0;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (path.compare(0, 11, "/dev/spidev") == 0)
        return groups_.spi;
    if (path.compare(0, 9, "/dev/i2c-") == 0)
        return groups_.i2c;
    if (path.compare(0, 5, "/sys/") == 0 && (name == "export" || name == "unexport" || name == "direction" ||
                                             name == "value" || name == "edge" || name == "active_low"))
        return groups_.gpio;
    return 0;
}

// An inode is the path's place in paths_ plus one, so inodes run densely from 1. They are never
// freed or reused: a line's path keeps its inode after an unexport and gets it back on the next
// export.
uint64_t BoardFilesystem::inodeOf(const std::string& path)
{
    std::lock_guard<std::mutex> lock(inodesMutex_);
    auto it = inodes_.find(path);
    if (it != inodes_.end())
        return it->second;
    paths_.push_back(path);
    inodes_[path] = paths_.size();
    return paths_.size();
}

std::string BoardFilesystem::pathOf(uint64_t inode)
{
    std::lock_guard<std::mutex> lock(inodesMutex_);
    // Inode 0 or an unknown inode gives an empty path, which every caller treats as ENOENT.
    return inode >= 1 && inode <= paths_.size() ? paths_[inode - 1] : std::string();
}

// Runs on the board's other threads too, hence the lock. Each handle serves one notification. The
// kernel polls again afterwards, and poll stores a fresh handle.
void BoardFilesystem::pollChanged()
{
    std::lock_guard<std::mutex> lock(pollMutex_);
    for (auto& entry : polls_) {
        fuse_lowlevel_notify_poll(entry.second);
        fuse_pollhandle_destroy(entry.second);
    }
    polls_.clear();
}

// --- The operations -------------------------------------------------------

struct BoardFilesystem::Ops {
    static BoardFilesystem& fs(fuse_req_t req)
    {
        // The userdata is the this that mount passed to fuse_session_new.
        return *static_cast<BoardFilesystem*>(fuse_req_userdata(req));
    }

    static bool attributes(BoardFilesystem& f, const std::string& path, struct stat* st)
    {
        const Kind kind = f.kindOf(path);
        if (kind == kNothing)
            return false;
        memset(st, 0, sizeof *st);
        st->st_ino = f.inodeOf(path);
        st->st_mode = f.modeOf(path, kind);
        st->st_gid = f.groupOf(path, kind);
        // Every time stands at the filesystem's start, so nothing ever looks modified.
        st->st_atime = st->st_mtime = st->st_ctime = f.started_;
        st->st_nlink = kind == kDirectory ? 2 : 1;
        // sysfs gives its attributes a page; the devices have no size.
        st->st_size = kind == kFile && path.compare(0, 5, "/sys/") == 0 ? 4096 : 0;
        return true;
    }

    // The controllers' directories down to their lines' class directory,
    // and the class directory's links to them: never a line's own entries,
    // which come and go with export and unexport.
    static bool unchanging(const std::string& path)
    {
        const std::string soc = "/sys/devices/platform/soc";
        const std::string chips = "/sys/class/gpio/gpiochip";
        // "/sys/class/gpio/gpiochip0" has no '/' after the prefix and is kept;
        // "/sys/class/gpio/gpiochip0/label" is not.
        if (path.compare(0, chips.size(), chips) == 0)
            return path.find('/', chips.size()) == std::string::npos;
        // Only soc itself or paths below it qualify; "/sys/devices/platform/soc2" fails the '/'
        // check.
        if (path.compare(0, soc.size(), soc) != 0 || (path.size() > soc.size() && path[soc.size()] != '/'))
            return false;
        // soc/CONTROLLER/gpiochipK/gpio/gpioN...: a line's.
        std::vector<std::string> parts;
        // Takes up to four components after soc. For ".../soc/c/gpiochip0/gpio/gpio17/value" the
        // parts are c, gpiochip0, gpio, gpio17, a line's path, so it is not unchanging.
        // ".../soc/c/gpiochip0/gpio" yields three parts and is kept. soc itself yields none and is
        // kept.
        for (size_t at = soc.size() + 1; at <= path.size() && parts.size() < 4;) {
            const size_t slash = std::min(path.find('/', at), path.size());
            parts.push_back(path.substr(at, slash - at));
            at = slash + 1;
        }
        return !(parts.size() == 4 && parts[1].compare(0, 8, "gpiochip") == 0 && parts[2] == "gpio");
    }

    static void lookup(fuse_req_t req, fuse_ino_t parent, const char* name)
    {
        BoardFilesystem& f = fs(req);
        const std::string base = f.pathOf(parent);
        const std::string path = base == "/" ? "/" + std::string(name) : base + "/" + name;
        fuse_entry_param e;
        memset(&e, 0, sizeof e);
        // An unknown parent gives an empty base. The join avoids "//name" under the root.
        if (base.empty() || !attributes(f, path, &e.attr)) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        e.ino = e.attr.st_ino;
        // What never changes while the board runs may be cached by the
        // kernel: each open through a line's link walks the controller's
        // directories.
        if (unchanging(path))
            e.entry_timeout = e.attr_timeout = 3600.0;
        // Other entries keep the memset's zero timeouts, so the kernel asks again on each use.
        fuse_reply_entry(req, &e);
    }

    static void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*)
    {
        BoardFilesystem& f = fs(req);
        struct stat st;
        const std::string path = f.pathOf(ino);
        if (path.empty() || !attributes(f, path, &st)) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        // A zero timeout makes each stat reach the board's current kinds.
        fuse_reply_attr(req, &st, 0.0);
    }

    // A truncation as a shell's ">" asks for (O_TRUNC without the atomic
    // kind): sysfs ignores it, and so does the board.
    static void setattr(fuse_req_t req, fuse_ino_t ino, struct stat*, int, fuse_file_info* fi)
    {
        // Mode, owner, times and size stay as they are; the request still succeeds and replies
        // with the current attributes.
        getattr(req, ino, fi);
    }

    static void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*)
    {
        BoardFilesystem& f = fs(req);
        const std::string path = f.pathOf(ino);
        if (f.kindOf(path) != kDirectory) {
            // A path that is gone gives ENOENT; a file or link gives ENOTDIR.
            fuse_reply_err(req, path.empty() || f.kindOf(path) == kNothing ? ENOENT : ENOTDIR);
            return;
        }
        std::vector<std::string> names = {".", ".."};
        for (const std::string& name : f.namesIn(path))
            names.push_back(name);
        std::vector<char> buffer(size);
        size_t used = 0;
        // Each entry's offset is i + 1, so a later call starting from the last offset returned
        // resumes at the next name.
        for (size_t i = static_cast<size_t>(offset); i < names.size(); i++) {
            // A listing gives each entry its inode and type (a zero inode
            // is a deleted entry to readdir).
            const std::string entry = i == 0   ? path
                                      : i == 1 ? path.substr(0, path.rfind('/') + (path.rfind('/') == 0))
                                               : (path == "/" ? "/" : path + "/") + names[i];
            struct stat st;
            memset(&st, 0, sizeof st);
            // For "/sys/class", ".." is substr(0, 4) = "/sys"; for "/sys", rfind gives 0 and adds
            // 1, giving "/"; for "/" it also gives "/". The two dot entries are taken as
            // directories without asking the board.
            st.st_ino = f.inodeOf(entry.empty() ? "/" : entry);
            st.st_mode = f.modeOf(entry, i < 2 ? kDirectory : f.kindOf(entry));
            const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, names[i].c_str(),
                                                  &st, static_cast<off_t>(i + 1));
            // fuse_add_direntry returns the size it needs even when it writes nothing, so the
            // reply holds whole entries only and the kernel asks again for the rest.
            if (need > size - used)
                break;
            used += need;
        }
        fuse_reply_buf(req, buffer.data(), used);
    }

    static void readlink(fuse_req_t req, fuse_ino_t ino)
    {
        BoardFilesystem& f = fs(req);
        std::string target;
        const std::string path = f.pathOf(ino);
        // readLink gives 0 or an error number, used as the reply's error.
        const int error = path.empty() ? ENOENT : f.board_.readLink(path, &target);
        if (error)
            fuse_reply_err(req, error);
        else
            fuse_reply_readlink(req, target.c_str());
    }

    // sysfs makes no files and removes none on request: a file is refused
    // creation (EACCES), everything else is not permitted (EPERM).
    static void create(fuse_req_t req, fuse_ino_t, const char*, mode_t, fuse_file_info*)
    {
        // Every create is refused; no file is ever made.
        fuse_reply_err(req, EACCES);
    }
    static void mknod(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) { fuse_reply_err(req, EPERM); }
    static void mkdir(fuse_req_t req, fuse_ino_t, const char*, mode_t) { fuse_reply_err(req, EPERM); }
    static void remove(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
    static void symlink(fuse_req_t req, const char*, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
    static void rename(fuse_req_t req, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned)
    {
        fuse_reply_err(req, EPERM);
    }
    static void link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }

    static void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
    {
        BoardFilesystem& f = fs(req);
        const std::string path = f.pathOf(ino);
        const int fd = f.board_.open(path.c_str(), fi->flags);
        if (fd < 0) {
            // The error is whatever errno the board's failed open left.
            fuse_reply_err(req, errno);
            return;
        }
        fi->fh = static_cast<uint64_t>(fd);
        fi->direct_io = 1;
        // Board descriptors that cannot seek are marked non-seekable for the kernel.
        fi->nonseekable = f.board_.seekable(fd) ? 0 : 1;
        if (fuse_reply_open(req, fi) != 0)
            f.board_.close(fd);  // the caller was interrupted meanwhile
    }

    static int descriptor(const fuse_file_info* fi) { return static_cast<int>(fi->fh); }

    static void read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi)
    {
        BoardFilesystem& f = fs(req);
        // The buffer is sized to the kernel's request; a short count from the board is replied as
        // it stands.
        std::vector<char> buffer(size);
        const ssize_t n = f.board_.readAt(descriptor(fi), buffer.data(), size, offset);
        if (n < 0)
            fuse_reply_err(req, errno);
        else
            fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
        // Runs whether or not the read failed.
        f.changed();
    }

    static void write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t, fuse_file_info* fi)
    {
        BoardFilesystem& f = fs(req);
        // The kernel's offset is not passed: the board writes through the descriptor alone. A
        // count below size is replied as it stands.
        const ssize_t n = f.board_.write(descriptor(fi), data, size);
        if (n < 0)
            fuse_reply_err(req, errno);
        else
            fuse_reply_write(req, static_cast<size_t>(n));
        f.changed();
    }

    // Replies success and does nothing; the board descriptor is closed only in release.
    static void flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

    static void release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
    {
        BoardFilesystem& f = fs(req);
        {
            std::lock_guard<std::mutex> lock(f.pollMutex_);
            // Dropped before the close, so a later descriptor with the same number never inherits
            // this handle.
            auto it = f.polls_.find(descriptor(fi));
            if (it != f.polls_.end()) {
                fuse_pollhandle_destroy(it->second);
                f.polls_.erase(it);
            }
        }
        f.board_.close(descriptor(fi));
        fuse_reply_err(req, 0);
    }

    static void ioctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void* arg, fuse_file_info* fi,
                      unsigned flags, const void* in, size_t inSize, size_t outSize)
    {
        BoardFilesystem& f = fs(req);
        if (flags & FUSE_IOCTL_COMPAT) {
            // A 32-bit caller's records are laid out otherwise.
            fuse_reply_err(req, ENOTTY);
            return;
        }
        // relayIoctl reaches pointer arguments through the calling process's memory, found by its
        // pid. A negative result is a negated error number, and the reply bytes are returned as
        // the ioctl's output.
        const CallerMemory caller(fuse_req_ctx(req)->pid);
        const IoctlResult r = relayIoctl(f.board_, descriptor(fi), cmd, reinterpret_cast<uintptr_t>(arg), in,
                                         inSize, outSize, caller);
        if (r.result < 0)
            fuse_reply_err(req, -r.result);
        else
            fuse_reply_ioctl(req, r.result, r.reply.empty() ? nullptr : r.reply.data(), r.reply.size());
        f.changed();
    }

    static void poll(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph)
    {
        BoardFilesystem& f = fs(req);
        // A null handle asks for the current events without wanting a notification. A new handle
        // replaces and destroys the descriptor's previous one, so each descriptor keeps at most
        // one.
        if (ph) {
            // Kept before the events are asked, so no change falls between.
            std::lock_guard<std::mutex> lock(f.pollMutex_);
            fuse_pollhandle*& slot = f.polls_[descriptor(fi)];
            if (slot)
                fuse_pollhandle_destroy(slot);
            slot = ph;
        }
        const short events = f.board_.fileEvents(descriptor(fi));
        fuse_reply_poll(req, static_cast<unsigned short>(events));
    }

    static void init(void*, fuse_conn_info* conn)
    {
        // Taken when offered, so O_TRUNC arrives with the open's flags; without it, the truncation
        // comes to setattr instead.
        if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)
            conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    }
};

void BoardFilesystem::changed()
{
    // Does nothing until onChange sets a hook.
    if (onChange_)
        onChange_();
}

int BoardFilesystem::mount(const std::string& directory)
{
    // Static, so one table serves every instance; each mount fills it with the same functions.
    static fuse_lowlevel_ops ops;
    ops.init = Ops::init;
    ops.lookup = Ops::lookup;
    ops.getattr = Ops::getattr;
    ops.setattr = Ops::setattr;
    ops.readdir = Ops::readdir;
    ops.readlink = Ops::readlink;
    ops.create = Ops::create;
    ops.mknod = Ops::mknod;
    ops.mkdir = Ops::mkdir;
    ops.unlink = Ops::remove;
    ops.rmdir = Ops::remove;
    ops.symlink = Ops::symlink;
    ops.rename = Ops::rename;
    ops.link = Ops::link;
    ops.open = Ops::open;
    ops.read = Ops::read;
    ops.write = Ops::write;
    ops.flush = Ops::flush;
    ops.release = Ops::release;
    ops.ioctl = Ops::ioctl;
    ops.poll = Ops::poll;

    // The kernel checks modes and owners as it does for sysfs and /dev.
    // Open to every user of the namespace, as the real files are.
    const char* argv[] = {"vboard", "-o", "default_permissions,allow_other,fsname=vboard,subtype=vboard"};
    // The 3 is argv's count.
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    session_ = fuse_session_new(&args, &ops, sizeof ops, this);
    // Returns EIO when no session can be made, and EPERM when mounting fails. In either case
    // session_ stays null, so serve must not follow.
    if (!session_)
        return EIO;
    if (fuse_session_mount(session_, directory.c_str()) != 0) {
        fuse_session_destroy(session_);
        session_ = nullptr;
        return EPERM;
    }
    return 0;
}

void BoardFilesystem::serve()
{
    // Handlers are set so a signal ends the loop. The loop serves one request at a time on this
    // thread, and session_ is cleared afterwards.
    fuse_set_signal_handlers(session_);
    fuse_session_loop(session_);
    fuse_remove_signal_handlers(session_);
    fuse_session_destroy(session_);
    session_ = nullptr;
}

}  // namespace vboard
