#!/usr/bin/env bash
# The installed programs and the Debian package, checked as an installer gets
# them. Usage: install_test.sh CHECK WORK_DIR BUILD_DIR SOURCE_DIR VERSION
# "setup" installs into WORK_DIR/destdir; the other checks read that install,
# "package" builds the .deb and "postinst" runs its maintainer script.
set -euo pipefail
check=$1 work=$2 build=$3 source=$4 version=$5
dest=$work/destdir
usr=$dest/usr
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The English language file and plain ASCII manual pages.
export LC_ALL=C

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# What the default install and the package hold, below the prefix.
installed_files=(
    bin/vistrel
    bin/vistrel-cli
    share/vistrel/Langs/english.ini
    share/vistrel/Images/MainToolbarImage.bmp
    share/vistrel/Images/MainToolbarImage_B.bmp
    share/applications/vistrel.desktop
    share/icons/hicolor/scalable/apps/vistrel.svg
    share/icons/hicolor/48x48/apps/vistrel.png
    share/icons/hicolor/128x128/apps/vistrel.png
    share/man/man1/vistrel.1.gz
    share/man/man1/vistrel-cli.1.gz
    share/bash-completion/completions/vistrel-cli
    lib/sysctl.d/60-vistrel-ping.conf
)

cli_commands() {
    "$usr/bin/vistrel-cli" --help | sed -n '/^commands:/,/^$/s/^  \([a-z-]*\) .*/\1/p'
}

options_in() {
    grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u
}

check_setup() {
    rm -rf "$dest" "$dest-simulator"
    DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
    DESTDIR=$dest-simulator cmake --install "$build" --prefix /usr --component simulator >/dev/null
}

check_layout() {
    for file in "${installed_files[@]}"; do
        [ -f "$usr/$file" ] || fail "the install lacks $file"
    done
    [ ! -e "$usr/bin/vistrel-camsim" ] || fail "the default install holds the simulator"
    local simulator
    simulator=$(cd "$dest-simulator" && find . -type f)
    [ "$simulator" = ./usr/bin/vistrel-camsim ] ||
        fail "the simulator component holds: $simulator"
    diff -r "$source/data/Langs" "$usr/share/vistrel/Langs" || fail "language files differ"
    diff -r "$source/data/Images" "$usr/share/vistrel/Images" || fail "images differ"
    for size in 48 128; do
        file "$usr/share/icons/hicolor/${size}x$size/apps/vistrel.png" |
            grep -q "PNG image data, $size x $size," || fail "the ${size} px icon has another size"
    done
}

# Both programs in the installed tree read share/vistrel; a copy without a data
# folder shows that they notice when it is missing.
check_data() {
    "$usr/bin/vistrel-cli" --help | grep -q '^commands:' || fail "vistrel-cli --help lists no commands"
    local message
    message=$(sed -n 's/^HttpPortError=//p' "$usr/share/vistrel/Langs/english.ini" | tr -d '\r')
    [ -n "$message" ] || fail "english.ini has no HttpPortError"
    refuse_port() {
        local status=0
        "$1/bin/vistrel-cli" set-web-ports --all --password x --http-port ab 2>"$scratch/err" ||
            status=$?
        [ "$status" -eq 2 ] || fail "a refused port gave exit status $status"
    }
    refuse_port "$usr"
    grep -qF "set-web-ports: $message" "$scratch/err" || fail "no language text: $(cat "$scratch/err")"
    ! grep -q "cannot read" "$scratch/err" || fail "$(cat "$scratch/err")"

    export QT_QPA_PLATFORM=offscreen
    "$usr/bin/vistrel" --version >"$scratch/out" 2>"$scratch/err" ||
        fail "vistrel --version: $(cat "$scratch/err")"
    grep -qx "language file: $usr/share/vistrel/Langs/english.ini" "$scratch/out" ||
        fail "vistrel used another language file: $(cat "$scratch/out")"
    grep -qx "images: $usr/share/vistrel/Images" "$scratch/out" ||
        fail "vistrel used other images: $(cat "$scratch/out")"

    for missing in Langs Images; do
        rm -rf "${scratch:?}/usr"
        cp -a "$usr" "$scratch/usr"
        rm -r "$scratch/usr/share/vistrel/$missing"
        ! "$scratch/usr/bin/vistrel" --version >/dev/null 2>"$scratch/err" ||
            fail "vistrel --version succeeded without $missing"
        case $missing in
            Langs) grep -q "Language file not exist" "$scratch/err" || fail "$(cat "$scratch/err")" ;;
            Images) grep -q "cannot read the toolbar images" "$scratch/err" || fail "$(cat "$scratch/err")" ;;
        esac
    done
    rm -r "$scratch/usr/share/vistrel/Langs"
    refuse_port "$scratch/usr"
    grep -q "cannot read .*english.ini" "$scratch/err" || fail "vistrel-cli did not miss english.ini"
}

check_desktop() {
    local entry=$usr/share/applications/vistrel.desktop output
    output=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $output"
    [ -z "$output" ] || fail "desktop-file-validate: $output"
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$usr/bin/$exec" ] || fail "Exec=$exec is not an installed program"
    [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
}

normalized() {
    tr -s ' \t\n' '   '
}

# Renders a page as an 80-column terminal shows it; warnings fail.
render() {
    MANWIDTH=80 man --warnings -l "$1" >"$scratch/page" 2>"$scratch/err" || fail "man -l $1 failed"
    [ ! -s "$scratch/err" ] || fail "man warns about $1: $(cat "$scratch/err")"
    awk 'length > 80 { print "line over 80 columns: " $0; bad = 1 } END { exit bad }' \
        "$scratch/page" >&2 || fail "$1 is wider than 80 columns"
    normalized <"$scratch/page"
}

# Each help text, without its "usage: " and with its line breaks as spaces,
# reads in the page as it does on the terminal.
check_man() {
    local page
    # Its description and exit status are sections of their own.
    page=$(render "$usr/share/man/man1/vistrel.1.gz" |
        sed -e 's/ DESCRIPTION / /' -e 's/ EXIT STATUS / Exit status: /')
    grep -qF -- "$("$usr/bin/vistrel" --help | sed '1s/^usage: //' | normalized)" <<<"$page" ||
        fail "vistrel.1 differs from vistrel --help"
    page=$(render "$usr/share/man/man1/vistrel-cli.1.gz")
    local command summary
    while read -r command summary; do
        grep -qF -- "$command $summary" <<<"$page" || fail "vistrel-cli.1 lacks $command: $summary"
        grep -qF -- "$("$usr/bin/vistrel-cli" "$command" --help | sed '1s/^usage: //' | normalized)" \
            <<<"$page" || fail "vistrel-cli.1 differs from vistrel-cli $command --help"
    done < <("$usr/bin/vistrel-cli" --help | sed -n '/^commands:/,/^$/s/^  //p')
    local exits
    exits=$("$usr/bin/vistrel-cli" --help | sed -n 's/^Exit status: //p')
    grep -qF -- "EXIT STATUS $exits" <<<"$page" || fail "vistrel-cli.1 lacks the exit status $exits"
}

# What bash offers after the given words, one a line.
complete_words() {
    (
        set +eu
        COMP_WORDS=(vistrel-cli "$@")
        COMP_CWORD=$#
        COMPREPLY=()
        "$completion_function"
        printf '%s\n' "${COMPREPLY[@]}"
    ) | sed '/^$/d' | sort
}

check_completion() {
    # shellcheck source=/dev/null
    source "$usr/share/bash-completion/completions/vistrel-cli"
    completion_function=$(complete -p vistrel-cli 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p' || true)
    [ -n "$completion_function" ] || fail "the completion file does not complete vistrel-cli"
    [ "$(complete_words "")" = "$( (cli_commands; echo --help) | sort)" ] ||
        fail "the first word offers: $(complete_words "" | xargs)"
    local command help option values
    for command in $(cli_commands); do
        help=$("$usr/bin/vistrel-cli" "$command" --help)
        [ "$(complete_words "$command" --)" = "$( (options_in <<<"$help"; echo --help) | sort -u)" ] ||
            fail "$command offers $(complete_words "$command" -- | xargs)," \
                "its help names $(options_in <<<"$help" | xargs)"
        # An option with fixed values offers them, one taking a free value nothing.
        while read -r option values; do
            [ "$(complete_words "$command" "$option" "")" = "$(tr '|' '\n' <<<"$values" | sort)" ] ||
                fail "$command $option offers $(complete_words "$command" "$option" "" | xargs)"
        done < <(grep -oE -- '--[a-z0-9-]+ [a-z0-9]+(\|[a-z0-9]+)+' <<<"$help" | sort -u)
        while read -r option; do
            [ -z "$(complete_words "$command" "$option" "")" ] ||
                fail "$command $option offers words for its value"
        done < <(grep -o -- '--[a-z0-9-]* [A-Z][A-Z.]*' <<<"$help" | grep -v -- ' FILE$' |
            grep -v -- '^--interface ' | cut -d' ' -f1 | sort -u)
    done
}

check_package() {
    local deb
    deb=$("$source/scripts/package" "$build" 2>"$scratch/log") ||
        fail "scripts/package: $(tail -20 "$scratch/log")"
    [ -f "$deb" ] || fail "scripts/package printed $deb, which is no file"
    echo "$deb" >"$work/deb-path"
    dpkg-deb -c "$deb" | awk '{ print $6 }' >"$scratch/contents"
    for file in "${installed_files[@]}"; do
        grep -qx "./usr/$file" "$scratch/contents" || fail "the package lacks /usr/$file"
    done
    ! grep -q camsim "$scratch/contents" || fail "the package holds the simulator"
    dpkg-deb -I "$deb" >"$scratch/info"
    grep -qx " Package: vistrel" "$scratch/info" || fail "package name: $(cat "$scratch/info")"
    grep -qx " Version: $version" "$scratch/info" || fail "package version is not $version"
    local depends
    depends=$(sed -n 's/^ Depends: //p' "$scratch/info")
    for library in 'libqt6widgets6 (>= 6' 'libssl3 (>= 3'; do
        grep -qF "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
    done
    grep -q '^ Description: .' "$scratch/info" || fail "the package has no description"
    grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\* +postinst ' "$scratch/info" ||
        fail "the package has no executable postinst"
}

# The postinst in a network namespace of its own (the ping group range belongs
# to the namespace), with the package unpacked as its DPKG_ROOT.
check_postinst() {
    [ "$(id -u)" -eq 0 ] || {
        echo "needs root: run the suite through scripts/lab-run"
        exit 77
    }
    local root=$scratch/root
    dpkg-deb -x "$(cat "$work/deb-path")" "$root"
    dpkg-deb -e "$(cat "$work/deb-path")" "$root/DEBIAN"
    # case: what is set up first | range afterwards | nobody gets a ping socket | postinst says
    local cases=(
        "closed|0 2147483647|yes|"
        "open|0 2147483647|yes|"
        "etc-narrower|100 100|no|"
        "read-only|1 0|no|could not apply"
    )
    local entry name range pings says
    for entry in "${cases[@]}"; do
        IFS='|' read -r name range pings says <<<"$entry"
        rm -rf "${root:?}/etc"
        unshare --net --mount -- bash -s "$root" "$name" >"$scratch/result" 2>"$scratch/err" <<'EOF' ||
set -euo pipefail
root=$1 name=$2
ping_socket() {
    setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \
        'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_ICMP)' \
        2>/dev/null && echo yes || echo no
}
echo "1 0" >/proc/sys/net/ipv4/ping_group_range
[ "$(ping_socket)" = no ] || { echo "a closed range gave nobody a ping socket" >&2; exit 1; }
case $name in
    open) echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range ;;
    etc-narrower)
        mkdir -p "$root/etc/sysctl.d"
        echo "net.ipv4.ping_group_range = 100 100" >"$root/etc/sysctl.d/60-vistrel-ping.conf" ;;
    read-only) mount --bind /proc/sys /proc/sys && mount -o remount,bind,ro /proc/sys ;;
esac
DPKG_ROOT=$root sh "$root/DEBIAN/postinst" configure 2>&1 || { echo "postinst failed" >&2; exit 1; }
read -r low high </proc/sys/net/ipv4/ping_group_range
echo "range: $low $high"
echo "pings: $(ping_socket)"
EOF
            fail "$name: $(cat "$scratch/err" "$scratch/result")"
        grep -qx "range: $range" "$scratch/result" || fail "$name: $(cat "$scratch/result")"
        grep -qx "pings: $pings" "$scratch/result" || fail "$name: $(cat "$scratch/result")"
        if [ -n "$says" ]; then
            grep -q "$says" "$scratch/result" || fail "$name: no note: $(cat "$scratch/result")"
        else
            [ "$(grep -vc '^range: \|^pings: ' "$scratch/result")" -eq 0 ] ||
                fail "$name: postinst said $(cat "$scratch/result")"
        fi
    done
}

"check_$check"
