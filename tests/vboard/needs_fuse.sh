# Sourced by the vboard tests: skips (status 77) where vboard cannot run,
# saying why.
if [ ! -c /dev/fuse ]; then
    echo "SKIP: no /dev/fuse on this machine"
    exit 77
fi
if [ "$(id -u)" -ne 0 ] && ! unshare -Ur true 2>/dev/null; then
    echo "SKIP: not root, and no user namespaces"
    exit 77
fi
