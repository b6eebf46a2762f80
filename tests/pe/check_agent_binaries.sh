#!/bin/sh
# Checks that the built agent links nothing but the handheld's platform: the
# undefined symbols and needed libraries of the ELF builds, and the imports,
# exports and entry point of the PE builds, against the allowed lists below.
# Usage: check_agent_binaries.sh [--elf FILE]... [--pe FILE]...
set -eu
if [ "${1:-}" = "--help" ] || [ $# -eq 0 ]; then
  echo "usage: $0 [--elf tidewell_a.so]... [--pe tidewell_a.dll]..."; exit 0
fi

# The platform the agent may call: the core services (coredll.dll on the
# handheld), the C calls a compiler may emit for copies and fills (coredll
# has them too), and the Game API under the names each toolchain gives our
# declarations (Itanium C++ names in the ELF builds, the handheld DLL's
# decorated names in the PE import table).
CORE="CloseHandle CreateThread InterlockedExchange LocalAlloc LocalFree MessageBoxW
  OutputDebugStringW SetThreadPriority Sleep VirtualAlloc VirtualFree WaitForSingleObject
  keybd_event mouse_event
  memcpy memmove memset"
GX_ELF="_Z11GXBeginDrawv _Z9GXEndDrawv _Z22GXGetDisplayPropertiesv _Z13GXOpenDisplayP6HWND__j _Z14GXCloseDisplayv"
GX_PE="?GXBeginDraw@@YAPAXXZ ?GXEndDraw@@YAHXZ ?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ ?GXOpenDisplay@@YAHPAUHWND__@@K@Z ?GXCloseDisplay@@YAHXZ"
status=0

fail() { echo "FAILED: $*"; status=1; }

allowed() {  # name, list
  for a in $2; do [ "$1" = "$a" ] && return 0; done
  return 1
}

check_elf() {
  file=$1
  [ -f "$file" ] || { fail "$file is missing"; return; }
  prefix=$(readelf -h "$file" | awk '/Machine:/ { print ($2 == "ARM") ? "arm-linux-gnueabi-" : "" }')
  for name in $(${prefix}nm -D --undefined-only "$file" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }'); do
    allowed "$name" "$CORE $GX_ELF" || fail "$file calls $name, which is not the platform's"
  done
  for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [ "$needed" = "libc.so.6" ] || fail "$file needs $needed"
  done
  # No static constructors: the start-up files' own frame_dummy is the one entry.
  pointer=$(readelf -h "$file" | awk '/Class:/ { print ($2 == "ELF32") ? 4 : 8 }')
  init=$(readelf -SW "$file" | awk '$2 == ".init_array" { print $6 }')
  [ $((0x${init:-0})) -le "$pointer" ] || fail "$file has static constructors (.init_array of 0x$init bytes)"
  echo "checked $file"
}

check_pe() {
  file=$1
  [ -f "$file" ] || { fail "$file is missing"; return; }
  case $(objdump -f "$file" 2>/dev/null | sed -n 's/.*file format //p') in
    pei-i386) tools=i686-w64-mingw32 entry=_DllMain@12 ;;
    *) tools=x86_64-w64-mingw32 entry=DllMain ;;
  esac
  dump=$($tools-objdump -p "$file")
  dlls=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
  [ "$dlls" = "coredll.dll gx.dll " ] || fail "$file imports from $dlls(only coredll.dll and gx.dll)"
  # Imported names: the lines after each "DLL Name" with hint and name.
  for name in $(echo "$dump" | awk '/DLL Name:/ { inside = 1; next } /^$/ { inside = 0 }
                                   inside && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }'); do
    allowed "$name" "$CORE $GX_PE" || fail "$file imports $name, which is not the platform's"
  done
  exports=$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/ { inside = 1; next } /^$/ { inside = 0 }
                                 inside { print $NF }' | tr '\n' ' ')
  [ "$exports" = "Tidewell " ] || fail "$file exports '$exports' (only Tidewell)"
  # Nothing would run static constructors or set up thread-local data.
  if $tools-objdump -h "$file" | grep -qE ' \.(ctors|dtors|tls|CRT)'; then
    fail "$file has static constructors or thread-local data"
  fi
  # The loader must start the agent's own DllMain, not a C runtime's.
  base=$(echo "$dump" | awk '$1 == "ImageBase" { print $2 }')
  start=$(echo "$dump" | awk '$1 == "AddressOfEntryPoint" { print $2 }')
  ours=$($tools-nm "$file" | awk -v e="$entry" '$3 == e { print $1 }')
  [ -n "$ours" ] && [ $((0x$base + 0x$start)) -eq $((0x$ours)) ] ||
    fail "$file starts at $start, not at its own $entry"
  echo "checked $file"
}

while [ $# -gt 0 ]; do
  case $1 in
    --elf) check_elf "$2"; shift 2 ;;
    --pe) check_pe "$2"; shift 2 ;;
    *) echo "check_agent_binaries.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
exit $status
