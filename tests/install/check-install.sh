#!/usr/bin/env bash
# Installs the built tree as a packager does and checks what a desktop and a user find there:
# the programs, the menu entries and their icons, the AppStream metadata, the man pages and
# the systemd user unit.
# Usage: check-install.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1
build=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi

ids=(org.quillmere.Quillmere org.quillmere.QuillmereSolo)
programs=(quillmere quillmere-solo)

for i in 0 1; do
    id=${ids[i]}
    program=${programs[i]}
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is not installed"
    [[ -s $prefix/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "no icon $id.svg"

    desktop=$prefix/share/applications/$id.desktop
    if [[ -f $desktop ]]; then
        # Hints are allowed: the categories name two main categories on purpose.
        problems=$(desktop-file-validate "$desktop" 2>&1 | grep -v ': hint: ')
        [[ -z $problems ]] || fail "desktop-file-validate $id.desktop: $problems"
        grep -qx "Exec=$program" "$desktop" || fail "$id.desktop does not start $program"
        grep -qx "Icon=$id" "$desktop" || fail "$id.desktop does not show the icon $id"
    else
        fail "no menu entry $id.desktop"
    fi

    metainfo=$prefix/share/metainfo/$id.metainfo.xml
    if [[ -f $metainfo ]]; then
        appstreamcli validate --no-net "$metainfo" >"$work/validate.log" 2>&1 ||
            fail "appstreamcli validate $id.metainfo.xml: $(cat "$work/validate.log")"
        grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
            fail "$id.metainfo.xml does not launch $id.desktop"
    else
        fail "no AppStream metadata $id.metainfo.xml"
    fi

    page=$prefix/share/man/man1/$program.1.gz
    if [[ -f $page ]]; then
        warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
        [[ -z $warnings ]] || fail "groff warns about $program.1: $warnings"
        # Every option of the command line is documented.
        text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
        for option in --help --version --dir --headless --check --today; do
            grep -q -- "$option" <<<"$text" || fail "$program.1 does not document $option"
        done
    else
        fail "no man page $program.1.gz"
    fi
done

# The licence, where Debian's tools look for it.
[[ -f $prefix/share/doc/quillmere/copyright ]] || fail "no share/doc/quillmere/copyright"
# The campus broker's example configuration the README points to.
for example in mosquitto.conf acl; do
    [[ -f $prefix/share/doc/quillmere/examples/campus/$example ]] ||
        fail "no share/doc/quillmere/examples/campus/$example"
done

# The metadata and the menu entries agree with each other once installed.
appstreamcli validate-tree --no-net "$prefix" >"$work/tree.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$work/tree.log")"

exec_start() {
    sed -n 's/^ExecStart=//p' "$1/lib/systemd/user/quillmere.service" 2>/dev/null
}
unit_program=$(exec_start "$prefix")
[[ $unit_program == "$prefix/bin/quillmere --headless" ]] ||
    fail "the unit runs '$unit_program', not '$prefix/bin/quillmere --headless'"

# As cpack installs: its own prefix, into a staging folder.
stage=$work/stage
if DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$work/stage.log" 2>&1; then
    unit_program=$(exec_start "$stage/usr")
    [[ $unit_program == "/usr/bin/quillmere --headless" ]] ||
        fail "staged for /usr, the unit runs '$unit_program', not '/usr/bin/quillmere --headless'"
else
    fail "DESTDIR=$stage cmake --install --prefix /usr: $(cat "$work/stage.log")"
fi

[[ $failures -eq 0 ]] || exit 1
echo "installed layout checked in $prefix"
