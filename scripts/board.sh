#!/usr/bin/env bash
# Cross-builds the plain configuration for the controller board (ARMv7, hard
# float, Debian 12) and runs the whole suite under user-mode emulation.
#
# Everything it makes stays in build/armhf: an armhf sysroot unpacked (never
# installed) from Debian's archive, the emulator unpacked from its package,
# and the build. The suite runs inside user, PID, mount and network
# namespaces of its own, where a binfmt_misc instance of the namespace hands
# every ARM program to the emulator: the server binary and the test programs
# that start themselves again run under it too, and no process or port of
# the machine is within their reach.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD/build/armhf"
sysroot="$root/sysroot"
emulator="$root/qemu/usr/bin/qemu-arm"
build="$root/build"

# Inside the namespaces (started below as PID 1 of its own PID namespace):
# loopback up, a private /tmp, the ARM registration, then the suite.
if [ "${1:-}" = "--in-namespaces" ]; then
    if [ $$ -ne 1 ]; then
        echo "board.sh: --in-namespaces is only for the run board.sh starts" >&2
        exit 2
    fi
    ip link set lo up
    # A private /tmp; a checkout under /tmp (the emulator and the build are
    # in it) is bound again at its own path inside the new one, from a
    # descriptor opened before the old /tmp was hidden.
    checkout=$(pwd -P)
    exec 3<"$checkout"
    mount -t tmpfs velmora-tmp /tmp
    case "$checkout" in
        /tmp/*)
            mkdir -p "$checkout"
            mount --no-canonicalize --bind /proc/self/fd/3 "$checkout"
            ;;
    esac
    exec 3<&-
    if ! mount -t binfmt_misc velmora-binfmt /proc/sys/fs/binfmt_misc; then
        echo "board.sh: this kernel gives a user namespace no binfmt_misc of its own" \
            "(Linux 6.7 or later does); without it the programs the tests start" \
            "would not run under the emulator" >&2
        exit 1
    fi
    # 32-bit little-endian ARM executables and shared objects. F: the kernel
    # opens the emulator now; P: the program keeps its argv[0].
    printf '%s' ':velmora-arm:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$emulator"':FP' \
        > /proc/sys/fs/binfmt_misc/register
    # The ARM loader, libraries and Qt plug-ins come from the sysroot.
    export QEMU_LD_PREFIX="$sysroot"
    cd "$build"
    # The modules' reply limits (10 to 100 ms) can be missed while the
    # emulator translates a test's code for the first time: a failed test
    # runs again, at most five times in all. A real fault fails every time.
    # Not exec'd: bash as PID 1 reaps the orphans a test leaves behind.
    ctest --output-on-failure -j 4 --repeat until-pass:5
    exit
fi

started=$(date +%s)
bash scripts/setup.sh g++-arm-linux-gnueabihf mmdebstrap iproute2 util-linux
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# The archive the host's apt takes a suite from, as the machine names it.
archive_of() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' \
        | awk -v suite="$1" '$2 == suite { print $1; exit }'
}
if [ -z "$(archive_of bookworm)" ]; then
    $sudo_cmd apt-get update -qq
fi
archive=$(archive_of bookworm)
security=$(archive_of bookworm-security)
if [ -z "$archive" ] || [ -z "$security" ]; then
    echo "board.sh: the host's apt names no archive for bookworm and bookworm-security" >&2
    exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

if [ ! -e "$sysroot/.complete" ]; then
    echo "=== armhf sysroot ==="
    rm -rf "$sysroot"
    mkdir -p "$root"
    mmdebstrap --quiet --variant=extract --architectures=armhf \
        --include=libc6-dev,libstdc++-12-dev,qtbase5-dev,libqt5serialbus5-dev,libqt5serialbus5-plugins,qttools5-dev \
        bookworm "$sysroot" \
        "deb [signed-by=$keyring] $archive bookworm main" \
        "deb [signed-by=$keyring] $archive bookworm-updates main" \
        "deb [signed-by=$keyring] $security bookworm-security main"
    # Absolute links (libm.so -> /lib/...) would point into the host.
    find "$sysroot" -type l -lname '/*' | while read -r link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
    done
    # The emulator looks up every absolute path in the sysroot first: its
    # /dev and /tmp would hide the namespace's own.
    rm -rf "$sysroot/dev" "$sysroot/tmp"
    touch "$sysroot/.complete"
fi

# The code generators run on the host: its Qt must be the sysroot's version.
host_qt=$(/usr/lib/qt5/bin/moc -v | awk '{ print $2 }')
board_qt=$(sed -n 's/^set(PACKAGE_VERSION "\{0,1\}\([0-9.]*\)"\{0,1\})$/\1/p' \
    "$sysroot/usr/lib/arm-linux-gnueabihf/cmake/Qt5Core/Qt5CoreConfigVersion.cmake")
if [ "$host_qt" != "$board_qt" ]; then
    echo "board.sh: the host's Qt is $host_qt, the sysroot's $board_qt;" \
        "remove $sysroot to unpack it again" >&2
    exit 1
fi

# Debian 12's own emulator (7.2) mis-emulates clone with a pidfd: QProcess
# then holds pid -1 and its kill signals every process there is. The one
# from bookworm-backports is fetched and unpacked here, never installed.
if [ ! -x "$emulator" ]; then
    echo "=== emulator ==="
    apt_dir="$root/apt"
    rm -rf "$apt_dir" "$root/qemu"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
    echo "deb [signed-by=$keyring] $archive bookworm-backports main" > "$apt_dir/sources.list"
    apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
    apt-get "${apt_options[@]}" -qq update
    (cd "$apt_dir/debs" && apt-get "${apt_options[@]}" -qq download qemu-user)
    dpkg-deb -x "$apt_dir"/debs/qemu-user_*.deb "$root/qemu"
fi
qemu_major=$("$emulator" --version | sed -n 's/^qemu-arm version \([0-9]*\)\..*/\1/p')
if [ -z "$qemu_major" ] || [ "$qemu_major" -lt 8 ]; then
    echo "board.sh: $emulator is not a 8.x or later emulator; refusing to run tests under it" >&2
    exit 1
fi

echo "=== armhf build ==="
# From scratch, like the host's builds (moc misses headers added later).
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf.cmake" \
    -DVELMORA_ARMHF_SYSROOT="$sysroot" -DVELMORA_ARMHF_EMULATOR="$emulator" \
    -DVELMORA_SANITIZE="" -DVELMORA_FUZZ=OFF >/dev/null
cmake --build "$build" -j 6

echo "=== suite under emulation ==="
status=0
# --kill-child: when unshare ends, so does the namespace's first process,
# and with it every process of the namespace. unshare itself ends with this
# script; it holds SIGINT and SIGTERM back while its child runs, so it is
# killed outright.
unshare --user --map-root-user --pid --fork --kill-child --mount --mount-proc --net \
    bash "$PWD/scripts/board.sh" --in-namespaces >"$root/ctest.log" 2>&1 &
suite=$!
trap 'kill -KILL "$suite" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
tail -n +1 -f --pid="$suite" "$root/ctest.log" &
wait "$suite" || status=$?
wait
trap - EXIT

# Per test: passed on the first try, after N attempts, or failed.
echo "=== attempts per test ==="
awk '
    /^ *Start +[0-9]+: / { name = $NF; attempts[name]++; if (!(name in order)) { order[name] = ++count; names[count] = name } }
    /Test +#[0-9]+: / { for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { result[$(i + 1)] = ($0 ~ / Passed /) ? "passed" : "failed" } }
    END {
        for (i = 1; i <= count; i++) {
            name = names[i]
            if (result[name] != "passed") line = "failed after " attempts[name] " attempts"
            else if (attempts[name] == 1) line = "passed on the first try"
            else line = "passed on attempt " attempts[name]
            printf "%-28s %s\n", name, line
        }
    }' "$root/ctest.log"
grep -h "Server VmRSS" "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^QINFO *: *//' || true
echo "board.sh took $(( $(date +%s) - started )) s"
exit $status
