#!/usr/bin/env bash
# The Windows installer made from the clone's own Windows build (_install-win32/, made by
# scripts/build-windows.sh), under Wine in a fresh prefix: for each install mode a silent
# install into a chosen folder, the files and registry entries in place, the reader started
# through the OFD association, then a silent uninstall that leaves no file and no key behind.
# Usage: test_installer.sh SOURCE_DIR WORK_DIR VERSION
# NORVALE_WINDOWS_ROOT names another Windows installation folder to package (read only).
# Exit code 0 passed, 1 failed, 77 skipped (no Windows build).
set -uo pipefail
source_dir=$1
work_dir=$2
version=$3
windows_root=${NORVALE_WINDOWS_ROOT:-$source_dir/_install-win32}

if [ ! -f "$windows_root/app.exe" ]; then
    echo "SKIP: no Windows build in $windows_root (bash scripts/build-windows.sh makes it)"
    exit 77
fi
for tool in makensis wine wineboot wineserver timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed (scripts/packages/packaging.txt and wine.txt list it)"
        exit 1
    fi
done

mkdir -p "$work_dir"
rm -rf "$work_dir"/run.*
work=$(mktemp -d "$work_dir/run.XXXXXX")
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
started=$(date +%s)
step() { echo "--- $* ($(($(date +%s) - started)) s)"; }
# Every process of this test's prefix was started by this test.
stop_prefix_processes() {
    local pid
    for pid in $(pgrep -f -- '\.exe'); do
        { tr '\0' '\n' <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null &&
            kill -9 "$pid" 2>/dev/null
    done
}
cleanup() {
    timeout 30 wineserver -k 2>/dev/null
    stop_prefix_processes
    rm -rf "$work"
}
trap cleanup EXIT

step "the installer"
# Quicker compression than the shipped installer's; the script is the same.
setup=$(NORVALE_NSIS_COMPRESSOR=zlib bash "$source_dir/packaging/windows/build-installer.sh" "$windows_root" "$work/out" "$version" | tail -n 1)
[ -f "$setup" ] || { echo "FAIL: build-installer.sh made no installer"; exit 1; }
[ "$(basename "$setup")" = "norvaledocs-$version-setup.exe" ] || fail "installer named $(basename "$setup")"

step "a fresh Wine prefix"
if ! timeout 300 wineboot --init >"$work/wineboot.log" 2>&1; then
    cat "$work/wineboot.log"
    echo "FAIL: wineboot --init did not finish"
    exit 1
fi
timeout 60 wineserver -w
drive_c="$WINEPREFIX/drive_c"
user_dir=$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
# The reader's own per-user folders (settings, logs, temporary files) are the user's: they are
# left out of the comparison, as the uninstaller leaves them.
# Wine keeps the registry in these files; each key written shows as one [section] line.
registry_keys() { cat "$WINEPREFIX"/*.reg | grep -i -E '^\[.*(norvale|\\\.ofd\]|\\\.pdf\]|\\\.xps\]|\\\.oxps\])' | sed 's/ [0-9]*$//' | sort; }
files_of_prefix() {
    (cd "$drive_c" && find . \( -path './users/*/Temp' -o -path './windows' -o -path './users/*/AppData/Roaming/norvale' \
        -o -path './users/*/AppData/Local/norvale' \) -prune -o -print | sort)
}
wine_reg() { timeout 60 wine reg query "$@" 2>/dev/null | tr -d '\r'; }
mkdir -p "$drive_c/docs"
cp "$source_dir/tests/data/ofd/sample.ofd" "$drive_c/docs/invoice.ofd"

# One round per install mode: the mode's switch, the registry root, and the folder: given with
# /D= (which NSIS takes unquoted, so without spaces here), or the mode's default.
for round in "CurrentUser HKCU C:\\NorvaleTest\\PerUser" "AllUsers HKLM"; do
    read -r mode hive folder <<<"$round"
    if [ -n "$folder" ]; then
        folder_switch="/D=$folder"
    else
        folder_switch=""
        folder='C:\Program Files\norvaledocs'
    fi
    unix_folder="$drive_c/${folder#C:\\}"
    unix_folder=${unix_folder//\\//}
    # A parent folder that exists before stays after the uninstall; so does another program's
    # claim on .xps files, which the reader takes over while it is installed.
    mkdir -p "$drive_c/NorvaleTest"
    timeout 60 wine reg add "$hive\\Software\\Classes\\.xps" /ve /d OtherViewer.xps /f >/dev/null 2>&1
    # The server writes the registry files when it ends.
    timeout 60 wineserver -w
    keys_before=$(registry_keys)
    files_before=$(files_of_prefix)

    step "$mode: silent install into $folder"
    timeout 300 wine "$setup" /S "/$mode" /XPS $folder_switch >"$work/setup.log" 2>&1 ||
        fail "$mode: the installer failed: $(cat "$work/setup.log")"
    timeout 60 wineserver -w

    # Every file of the Windows build, unchanged, and the uninstaller.
    while IFS= read -r -d '' path; do
        relative=${path#"$windows_root"/}
        cmp -s "$path" "$unix_folder/$relative" || fail "$mode: $relative is not installed as built"
    done < <(find "$windows_root" -type f ! -name '*.log' -print0)
    [ -f "$unix_folder/uninstall.exe" ] || fail "$mode: no uninstall.exe"
    if [ "$mode" = CurrentUser ]; then
        menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    else
        menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    fi
    [ -f "$menu/Norvale Docs.lnk" ] || fail "$mode: no Start-menu entry in ${menu#"$drive_c"}"

    classes="$hive\\Software\\Classes"
    wine_reg "$classes\\.ofd" /ve | grep -q 'norvaledocs\.ofd' || fail "$mode: .ofd is not associated: $(wine_reg "$classes\\.ofd" /ve)"
    command=$(wine_reg "$classes\\norvaledocs.ofd\\shell\\open\\command" /ve)
    grep -qF "\"$folder\\app.exe\" \"%1\"" <<<"$command" || fail "$mode: the OFD open command is: $command"
    wine_reg "$classes\\.xps" /ve | grep -q 'norvaledocs\.xps' || fail "$mode: .xps asked for but not associated"
    wine_reg "$classes\\.pdf" /ve | grep -q 'norvaledocs' && fail "$mode: .pdf associated without being asked"
    uninstall_key="$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\norvaledocs"
    entry=$(wine_reg "$uninstall_key")
    grep -q "DisplayVersion.*REG_SZ.*$version" <<<"$entry" || fail "$mode: installed-programs entry lacks the version: $entry"
    grep -qF "\"$folder\\uninstall.exe\" /$mode" <<<"$entry" || fail "$mode: uninstall command: $entry"

    step "$mode: the reader started through the association"
    # Wine hands its programs the Linux environment: the reader draws offscreen.
    export QT_QPA_PLATFORM=offscreen
    if wine_reg 'HKCR\.ofd' /ve | grep -q 'norvaledocs\.ofd'; then
        wine start 'C:\docs\invoice.ofd' >"$work/start.log" 2>&1 &
    else
        # Wine 8 does not merge the per-user classes into HKCR, so its shell cannot follow a
        # per-user association: run the registered command itself.
        echo "note: Wine's HKCR lacks per-user classes; running the registered open command"
        program=$(sed -n 's/.*REG_SZ *"\([^"]*\)" "%1".*/\1/p' <<<"$command")
        wine "$program" 'C:\docs\invoice.ofd' >"$work/start.log" 2>&1 &
    fi
    reader=""
    for _ in $(seq 1 150); do
        for pid in $(pgrep -f -- 'app\.exe'); do
            { tr '\0' '\n' <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null || continue
            command_line=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
            case "$command_line" in
            *"$folder\\app.exe"*invoice.ofd*) reader=$pid ;;
            esac
        done
        [ -n "$reader" ] && break
        sleep 0.2
    done
    if [ -z "$reader" ]; then
        fail "$mode: opening invoice.ofd started no app.exe from $folder: $(cat "$work/start.log")"
    else
        sleep 2
        kill -0 "$reader" 2>/dev/null || fail "$mode: app.exe started by the association ended at once"
    fi
    timeout 30 wineserver -k
    stop_prefix_processes
    unset QT_QPA_PLATFORM

    step "$mode: silent uninstall"
    # The uninstaller copies itself away and returns; waiting on the server waits for the copy.
    timeout 300 wine "$unix_folder/uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
        fail "$mode: the uninstaller failed: $(cat "$work/uninstall.log")"
    timeout 120 wineserver -w
    [ -e "$unix_folder" ] && fail "$mode: left behind: $(cd "$unix_folder" && find . | head -n 20 | tr '\n' ' ')"
    files_after=$(files_of_prefix)
    if [ "$files_before" != "$files_after" ]; then
        fail "$mode: files of the prefix changed: $(diff <(echo "$files_before") <(echo "$files_after") | grep '^[<>]' | head -n 20)"
    fi
    wine_reg "$hive\\Software\\Classes\\.xps" /ve | grep -q 'OtherViewer\.xps' ||
        fail "$mode: the earlier .xps default is not given back: $(wine_reg "$hive\\Software\\Classes\\.xps" /ve)"
    keys_after=$(registry_keys)
    if [ "$keys_before" != "$keys_after" ]; then
        fail "$mode: registry keys left: $(diff <(echo "$keys_before") <(echo "$keys_after") | grep '^[<>]' | head -n 20)"
    fi
done

step "done"
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS"
