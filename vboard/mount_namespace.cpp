/*
 * Builds the mount namespace COMMAND runs in. enterPrivateNamespace comes first: it unshares the
 * namespace, with a user namespace around it when not root, and makes all mounts private.
 * replaceDirectory then covers a directory with a tmpfs and binds its entries back from the
 * covered original, leaving out names so that bindAt can put other files at them. Each step that
 * can fail fills *why through failed.
 */
#include "mount_namespace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vboard {

// Returns false so that a step can fail with return failed(...); errno must still be the failing
// call's when it is read here.
static bool failed(std::string* why, const std::string& what)
{
    *why = what + ": " + strerror(errno);
    return false;
}

static bool writeFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as a failure: the map files take their text in one write.
    const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return whole;
}

// Whether the kernel says / is not the root of a mount (false when it
// cannot say).
static bool rootIsNoMount()
{
    struct statx st;
    if (statx(AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0)
        return false;
    return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && !(st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool enterPrivateNamespace(std::string* why)
{
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return failed(why,
                      "no usable /dev/fuse (the FUSE module loaded, or the device given to the container)");
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return failed(why, "cannot make a private mount namespace");
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return failed(why, "not root, and no user namespace to be root in");
        // Maps uid and gid 0 in the new namespace to the caller's effective ids, one id each.
        // setgroups must be denied before gid_map is written, since an unprivileged process may
        // not write gid_map otherwise.
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return failed(why, "cannot map the user into its namespace");
    }
    // Private and recursive, so that no mount made later here reaches the host's table, and none
    // of the host's propagates in.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // The kernel changes the propagation of a whole mount only: in a
        // chroot of a plain directory, / is in the middle of one.
        if (errno == EINVAL && rootIsNoMount()) {
            *why = "cannot make the mounts private: / is not a mount point (a chroot of a plain directory?): "
                   "bind-mount the directory onto itself before changing root into it "
                   "(mount --rbind DIR DIR), or run vboard outside the chroot";
            return false;
        }
        return failed(why, "cannot make the mounts private");
    }
    return true;
}

static bool makeEmpty(const std::string& path, bool directory)
{
    if (directory)
        return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
    // No O_TRUNC: an existing file at target is kept as it is, only covered by the bind.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool bindAt(const std::string& source, const std::string& target, bool directory, std::string* why)
{
    if (!makeEmpty(target, directory))
        return failed(why, "cannot make " + target);
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return failed(why, "cannot bind " + source + " at " + target);
    return true;
}

bool replaceDirectory(const std::string& directory, const std::set<std::string>& leaveOut, std::string* why)
{
    if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST)
        return failed(why, "cannot make " + directory);
    // The original stays reachable through this descriptor once covered.
    const int original = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (original < 0)
        return failed(why, "cannot open " + directory);
    if (mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID, "mode=755") != 0) {
        close(original);
        return failed(why, "cannot mount a tmpfs on " + directory);
    }
    // The covered directory's entries, reached by path through that descriptor, serve as the bind
    // sources.
    const std::string through = "/proc/self/fd/" + std::to_string(original) + "/";
    // The stream gets a duplicate because closedir closes the descriptor it reads, and original is
    // still needed by fstatat, readlinkat and the bind paths.
    DIR* entries = fdopendir(dup(original));
    bool ok = entries != nullptr;
    while (ok) {
        errno = 0;
        const struct dirent* e = readdir(entries);
        if (!e)
            break;
        const std::string name = e->d_name;
        if (name == "." || name == ".." || leaveOut.count(name))
            continue;
        struct stat st;
        if (fstatat(original, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        const std::string target = directory + "/" + name;
        if (S_ISLNK(st.st_mode)) {
            char link[4096];
            const ssize_t n = readlinkat(original, name.c_str(), link, sizeof link - 1);
            if (n < 0)
                continue;
            link[n] = '\0';
            // failed returns false, so ok ends the loop at the first entry that cannot be copied.
            ok = symlink(link, target.c_str()) == 0 || failed(why, "cannot copy the link " + target);
        } else {
            ok = bindAt(through + name, target, S_ISDIR(st.st_mode), why);
        }
    }
    if (entries)
        closedir(entries);
    close(original);
    return ok;
}

}  // namespace vboard
