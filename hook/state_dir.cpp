/*
 * Chooses the directory for the hook's state. candidates lists the choices by effective user and
 * environment values, each paired with a base that must already exist. stateDirectory tries them
 * in order, creating the directory and any missing parents below its base. It returns the first
 * that turns out to be a real directory of this user, collecting each other's reason.
 */
#include "state_dir.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Null, empty and relative values all fail.
bool absoluteValue(const char* value) { return value != nullptr && value[0] == '/'; }

// EEXIST counts as success; what is actually there is checked later by ownDirectory.
bool makeDirectory(const std::string& dir, std::string* why)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = strerror(errno);
        return false;
    }
    return true;
}

// The directory, made where missing (and its parents below base), and
// checked: a directory (not a link) owned by this user.
bool ownDirectory(std::string base, const std::string& dir, std::string* why)
{
    // Trailing slashes are trimmed, with "/" kept, so the search below starts right after base;
    // e.g. "/home/u/" becomes "/home/u".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // For base "/home/u" and dir "/home/u/.local/state/marquee-hook", makes "/home/u/.local" then
    // "/home/u/.local/state". A dir only one level below base makes no parents.
    for (size_t slash = dir.find('/', base.size() + 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1))
        if (!makeDirectory(dir.substr(0, slash), why)) {
            *why = dir.substr(0, slash) + ": " + *why;
            return false;
        }
    if (!makeDirectory(dir, why)) {
        *why = dir + ": " + *why;
        return false;
    }
    struct stat st;
    // lstat does not follow links, so a symlink at dir fails the directory check.
    if (lstat(dir.c_str(), &st) != 0) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = dir + " is not a directory";
        return false;
    }
    if (st.st_uid != geteuid()) {
        *why = dir + " belongs to user " + std::to_string(st.st_uid) + ", not to this one";
        return false;
    }
    return true;
}

}  // namespace

namespace {

struct Candidate {
    std::string dir;
    std::string base;  // what exists already: the parents below it are made
};

// E.g. "/a/b/" gives "/a" and "/a" gives "/"; callers pass only absolute paths, so a slash is
// always found.
std::string parentOf(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Root gets only the /run choice. For others, the state home's base is its parent, so the state
// home itself may be made. /tmp comes last and always, so the list is never empty.
std::vector<Candidate> candidates(uid_t euid, const char* runtimeDir, const char* stateHome, const char* home)
{
    if (euid == 0)
        return {{"/run/marquee-hook", "/run"}};
    std::vector<Candidate> dirs;
    // The runtime directory is the session's: never made here.
    if (absoluteValue(runtimeDir))
        dirs.push_back({std::string(runtimeDir) + "/marquee-hook", runtimeDir});
    if (absoluteValue(stateHome))
        dirs.push_back({std::string(stateHome) + "/marquee-hook", parentOf(stateHome)});
    if (absoluteValue(home))
        dirs.push_back({std::string(home) + "/.local/state/marquee-hook", home});
    dirs.push_back({"/tmp/marquee-hook-" + std::to_string(euid), "/tmp"});
    return dirs;
}

}  // namespace

std::vector<std::string> stateCandidates(uid_t euid, const char* runtimeDir, const char* stateHome,
                                         const char* home)
{
    std::vector<std::string> dirs;
    for (const Candidate& c : candidates(euid, runtimeDir, stateHome, home))
        dirs.push_back(c.dir);
    return dirs;
}

std::string stateDirectory(std::vector<std::string>* passed)
{
    for (const Candidate& c : candidates(geteuid(), secure_getenv("XDG_RUNTIME_DIR"),
                                         secure_getenv("XDG_STATE_HOME"), secure_getenv("HOME"))) {
        std::string why;
        // The first candidate that passes wins; each that fails adds its reason to *passed.
        if (ownDirectory(c.base, c.dir, &why))
            return c.dir;
        passed->push_back(why);
    }
    return {};
}
